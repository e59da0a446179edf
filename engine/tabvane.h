// tabvane's engine: a PX (PC-Axis) file in, flat tables out. Start reading
// here. Every surface (the Python module, the tool) runs one pipeline:
//
//   source  ->  table  ->  sinks
//
// source/  bytes to PX text. buffer.h holds bytes at a fixed address (a
//          mapped file, or memory that grows without being cleared);
//          files.h reads an input whole; gzip.h inflates; encoding.h chooses
//          and decodes the code page; source.h makes the px_source.
//          A new encoding rule belongs in encoding.h.
// table/   the px_cube, read once in a language and checked, const after
//          that. statements.h frames the header into statements and reads a
//          key's KEYWORD[lang]; header.h reads the statements that shape the
//          cube (STUB, HEADING, VALUES, CODES, KEYS); language.h merges a
//          language with the default one; keyed.h plans a KEYS data
//          section; meta.h reads every other statement; table.h puts them
//          together in read_cube. A new keyword belongs in meta.h.
// cells/   what every sink shares: rows.h, the row options, the columns they
//          show and how a token shows as a value; walk.h, the one walk over
//          the cells, dense or keyed; pieces.h cuts the cells for threads;
//          wide.h, which dimensions run down and which across in the wide
//          layout, and its column names. A new row option belongs in rows.h.
// sinks/   each takes the const px_cube, its own options and a progress
//          hook: csv_writer.h, the CSV, long or (wide_csv.h) wide, both
//          through csv_fields.h's escaped fields and csv_pieces.h's writer
//          of pieces on one thread or several (csv.h quotes a field);
//          columns.h, the columns of an Arrow table, and wide_columns.h
//          those of the wide layout, regrouped from them; json_stat.h, one
//          JSON-stat 2.0 dataset (json_stat_head.h describes the table,
//          json_text.h writes strings and numbers); px_writer.h, a PX file
//          (px_from_cube.h describes a read table for it, px_from_rows.h a
//          table of rows); info.h, the JSON of what the file holds. A new
//          output format is a new sink here.
// output/  where a sink's bytes go: block_output.h gathers rows into
//          blocks, fd_output.h writes blocks to a descriptor, output_file.h
//          opens and closes an output file.
//
// convert.h is the exact function, convert_text: a source as it is, read in
// the default language, written as the long CSV. errors.h holds every
// message; text.h the byte rules of PX text; progress.h the progress hook.
#pragma once

#include "engine/cells/rows.h"
#include "engine/cells/walk.h"
#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/output/output_file.h"
#include "engine/sinks/columns.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/info.h"
#include "engine/sinks/json_stat.h"
#include "engine/source/source.h"
#include "engine/table/table.h"
