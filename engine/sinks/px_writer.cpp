#include "engine/sinks/px_writer.h"

#include <algorithm>
#include <memory>

#include "engine/errors.h"
#include "engine/source/encoding.h"
#include "engine/table/meta.h"

namespace tabvane {

namespace {

constexpr std::string_view data_section = "the data section";

// One statement as it goes out: its keyword, for messages, and its lines.
struct written_lines {
    std::string_view keyword;
    std::string lines;
};

// The statements in the format's order, those of one place in the order
// given; the writer's own CHARSET and CODEPAGE first.
std::vector<written_lines> ordered_lines(const px_description& table, std::string_view code_page) {
    std::vector<const px_statement*> order;
    for (const auto& statement : table.statements)
        if (statement.keyword != "CHARSET" && statement.keyword != "CODEPAGE") order.push_back(&statement);
    std::stable_sort(order.begin(), order.end(), [](const px_statement* a, const px_statement* b) {
        return keyword_rank(a->keyword, a->has_subkeys) < keyword_rank(b->keyword, b->has_subkeys);
    });
    std::vector<written_lines> lines;
    // CHARSET="ANSI" says that the text is not in a DOS code page; CODEPAGE names the one it is in.
    lines.push_back({"CHARSET", "CHARSET=\"ANSI\";\n"});
    const auto codepage_rank = keyword_rank("CODEPAGE", false);
    auto next = order.begin();
    for (; next != order.end() && keyword_rank((*next)->keyword, (*next)->has_subkeys) < codepage_rank; ++next) {
        lines.push_back({(*next)->keyword, {}});
        append_wrapped((*next)->text, !describes_the_cube((*next)->keyword), lines.back().lines);
    }
    lines.push_back({"CODEPAGE", "CODEPAGE=\"" + std::string(code_page) + "\";\n"});
    for (; next != order.end(); ++next) {
        lines.push_back({(*next)->keyword, {}});
        append_wrapped((*next)->text, !describes_the_cube((*next)->keyword), lines.back().lines);
    }
    lines.push_back({"DATA", "DATA=\n"});
    return lines;
}

std::string code_page_name(const std::string& encoding) { return names_utf8(encoding) ? "utf-8" : encoding; }

// Writes the data of `table` into blocks that `deliver` takes.
void write_data(const px_description& table, const block_delivery& deliver, const progress_hook& progress) {
    block_output out(deliver);
    px_data_output values(out, table.values_per_line, progress);
    if (table.write_data) table.write_data(values);
    values.finish();
    out.flush();
}

// A delivery that encodes each block into the code page, then hands it on.
block_delivery encoding_into(code_page_encoder& encoder, block_delivery next) {
    auto encoded = std::make_shared<std::string>();
    return [&encoder, next = std::move(next), encoded](block_bytes& block, std::size_t used, std::uint64_t cells) {
        encoded->clear();
        encoder.encode(std::string_view(block.get(), used), *encoded, data_section);
        block_bytes copy(new char[encoded->size() + block_output::slack]);
        std::copy(encoded->begin(), encoded->end(), copy.get());
        next(copy, encoded->size(), cells);
    };
}

}  // namespace

px_data_output::px_data_output(block_output& output, std::uint64_t values_per_line, const progress_hook& hook)
    : out(output), per_line(std::max<std::uint64_t>(values_per_line, 1)), progress(hook) {}

void px_data_output::value(std::string_view token) {
    if (line_open && in_line == per_line) {
        out.append("\n");
        in_line = 0;
    }
    // Each value with a space after it, as the format asks of lines of values.
    char* at = out.reserve(std::min(token.size() + 1, out.capacity()));
    if (token.size() < out.capacity()) {
        at = std::copy(token.begin(), token.end(), at);
        *at++ = ' ';
        out.commit(at);
    } else {
        out.append(token);
        out.append(" ");
    }
    line_open = true;
    ++in_line;
    out.count_cells(1);
    count.tick([this](std::uint64_t done) {
        if (progress) progress(done);
    });
}

void px_data_output::keys(std::string_view keys) {
    if (line_open) out.append("\n");
    out.append(keys);
    out.append(",");
    line_open = true;
    in_line = 0;
}

void px_data_output::finish() { out.append(";\n"); }

std::string px_header_text(const px_description& table, std::string_view code_page) {
    std::string header;
    for (const auto& statement : ordered_lines(table, code_page)) header += statement.lines;
    return header;
}

px_file prepare_px(const px_description& table, const px_options& options) {
    px_file file{&table, code_page_name(options.encoding), {}};
    const auto lines = ordered_lines(table, file.encoding);
    if (file.encoding == "utf-8") {
        for (const auto& statement : lines) file.header += statement.lines;
        return file;
    }
    code_page_encoder encoder(file.encoding);
    for (const auto& statement : lines) encoder.encode(statement.lines, file.header, statement.keyword);
    // Values that are not ASCII are encoded once beforehand, so that a
    // character the code page lacks fails before anything is written.
    if (!table.ascii_data) {
        code_page_encoder check(file.encoding);
        write_data(table, encoding_into(check, [](block_bytes&, std::size_t, std::uint64_t) {}), {});
    }
    return file;
}

void write_px(const px_file& file, std::ostream& output, const progress_hook& progress) {
    const auto to_output = block_output::to_stream(output);
    {
        block_output head(to_output);
        head.append(file.header);
        head.flush();
    }
    if (file.encoding == "utf-8") return write_data(*file.table, to_output, progress);
    code_page_encoder encoder(file.encoding);
    write_data(*file.table, encoding_into(encoder, to_output), progress);
}

}  // namespace tabvane
