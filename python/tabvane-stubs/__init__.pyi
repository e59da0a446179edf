__version__: str

def convert(
    input: object,
    output: object,
    include_codes: bool = False,
    include_labels: bool = True,
    skip_empty: bool = False,
) -> None:
    """
        Convert a PX (PC-Axis) file to CSV.
        Args:
            input: Input file path (str) or file-like object (must have read()).
            output: Output file path (str) or file-like object (must have write()).
            include_codes: Include code columns (default: False)
            include_labels: Include label columns (default: True)
                        skip_empty: Skip rows whose value is missing (.) (default: False)
            # Input must be UTF-8. Only UTF-8 is supported.
        """
