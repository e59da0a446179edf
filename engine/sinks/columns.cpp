#include "engine/sinks/columns.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>

#include "engine/cells/numbers.h"
#include "engine/cells/walk.h"
#include "engine/output/ordered_blocks.h"
#include "engine/sinks/note_matcher.h"

namespace tabvane {

namespace {

int index_width(std::size_t distinct) {
    if (distinct <= 0x7F) return 1;
    if (distinct <= 0x7FFF) return 2;
    return 4;
}

// The positions of a dimension in the order its items go in the dictionary:
// a time dimension's by their periods, any other's as they stand.
std::vector<std::uint64_t> dictionary_order(std::uint64_t positions, const std::vector<day_number>* days) {
    std::vector<std::uint64_t> order(positions);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    if (days != nullptr && days->size() == positions)
        std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return (*days)[a] < (*days)[b]; });
    return order;
}

// The distinct items of a list, each once; a date column's days.
dictionary_column make_column(const shown_column& shown, const cube_dimension& dimension, bool valid_utf8,
                              const std::vector<day_number>* days) {
    dictionary_column column;
    if (valid_utf8) append_valid_utf8(column.name, shown.name);
    else column.name = shown.name;
    column.dimension = shown.dimension;
    const auto positions = dimension.length();
    column.place.resize(positions);
    if (shown.items == column_items::dates) {
        column.dates = true;
        column.width = 4;
        for (std::uint64_t p = 0; p < positions; ++p) column.place[p] = static_cast<std::uint32_t>((*days)[p]);
        return column;
    }
    const auto& items = shown.items == column_items::codes ? dimension.shown_codes() : dimension.labels;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (const auto p : dictionary_order(positions, days)) {
        const auto item = item_at(items, p);
        const auto [at, added] = seen.try_emplace(item, static_cast<std::uint32_t>(column.dictionary.size()));
        if (added) column.dictionary.push(item, valid_utf8);
        column.place[p] = at->second;
    }
    column.ordered = days != nullptr;
    column.width = index_width(column.dictionary.size());
    return column;
}

// The index `place` at row `row`, a little-endian integer of the column's width.
inline void put_index(const dictionary_column& column, std::uint64_t row, std::uint32_t place) {
    char* out = column.indices.data() + row * static_cast<std::uint64_t>(column.width);
    if (column.width == 1) {
        *out = static_cast<char>(place);
    } else if (column.width == 2) {
        const auto narrow = static_cast<std::uint16_t>(place);
        std::memcpy(out, &narrow, 2);
    } else {
        std::memcpy(out, &place, 4);
    }
}

// The positions of a dimension from row `first` to `end`, when every cell
// has its row: runs of one position, as long as the dimensions after it take
// to go round.
void fill_by_row_number(const dictionary_column& column, std::uint64_t stride, std::uint64_t length,
                        std::uint64_t first, std::uint64_t end) {
    for (auto row = first; row < end;) {
        const auto run = row / stride;
        const auto run_end = std::min(end, stride > end ? end : (run + 1) * stride);
        const auto place = column.place[run % length];
        if (column.width == 1) {
            std::memset(column.indices.data() + row, static_cast<int>(place), run_end - row);
        } else {
            for (auto r = row; r < run_end; ++r) put_index(column, r, place);
        }
        row = run_end;
    }
}

// The bits of one piece's rows in a mask of one bit a row. Its first and
// last bytes may be shared with the pieces beside it: their bits are set
// with atomic ORs, every other byte with a plain store.
class bit_writer {
public:
    bit_writer(column_bytes& mask, std::uint64_t first_row, std::uint64_t rows)
        : bits(reinterpret_cast<std::uint8_t*>(mask.data())),
          first_byte(first_row / 8),
          last_byte((first_row + rows) / 8) {}

    void put(std::uint64_t row, bool set) {
        if (set) pending |= static_cast<std::uint8_t>(1u << (row % 8));
        if (row % 8 == 7) store(row / 8);
    }
    void finish(std::uint64_t end_row) {
        if (end_row % 8 != 0) store(end_row / 8);
    }

private:
    void store(std::uint64_t byte) {
        if (byte == first_byte || byte == last_byte) __atomic_fetch_or(bits + byte, pending, __ATOMIC_RELAXED);
        else bits[byte] = pending;
        pending = 0;
    }

    std::uint8_t* bits;
    const std::uint64_t first_byte;
    const std::uint64_t last_byte;
    std::uint8_t pending = 0;
};

// Texts as a piece meets them, numbered in that order; made one dictionary
// with the other pieces' once all are filled.
struct local_dictionary {
    std::vector<std::string> texts;
    std::unordered_map<std::string, std::uint32_t> numbers;

    std::uint32_t number_of(std::string_view text) {
        const auto [at, added] = numbers.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
        if (added) texts.emplace_back(text);
        return at->second;
    }
};

// The rows a value is shown in: a missing value under skip_empty has none.
struct piece_size {
    std::uint64_t rows = 0;
    std::uint64_t text_bytes = 0;
};

// Walks a piece's cells, taking each value `take` sees as shown; the hook
// hears of every so many cells.
template <typename each_value>
class value_walk {
public:
    value_walk(const column_options& chosen, each_value& take, const std::function<void(std::uint64_t)>& hook)
        : options(chosen), each(take), tick(hook) {}

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view value;
        bool quoted = false;
        while (left > 0 && scanner.next(value, quoted)) {
            --left;
            take(value);
        }
        return left > 0;
    }

    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        for (; count > 0 && left > 0; --count) {
            --left;
            take("0");
        }
        return left > 0;
    }

private:
    void take(std::string_view raw) {
        const auto [text, missing] = show_value(raw, options.rows.markers);
        if (!(missing && options.rows.skip_empty)) each.row(raw, text, missing);
        each.cell_done();
        counted.tick(tick);
    }

    const column_options& options;
    each_value& each;
    const std::function<void(std::uint64_t)>& tick;
    progress_count counted;
};

struct row_counter {
    const column_options& options;
    piece_size size;

    void row(std::string_view, std::string_view text, bool missing) {
        ++size.rows;
        if (options.text_values && !missing)
            size.text_bytes += options.valid_utf8 ? valid_utf8_size(text) : text.size();
    }
    void cell_done() {}
};

// Which of the extra columns stands where, when asked for.
struct extra_places {
    std::optional<std::size_t> symbol;
    std::optional<std::size_t> unit;
    std::optional<std::size_t> note;
};

// What filling a piece leaves for the joining: the count of nulls, and the
// texts of its symbols and notes by the numbers its rows hold.
struct piece_result {
    std::uint64_t nulls = 0;
    local_dictionary symbols;
    local_dictionary notes;
};

// The unit column's dictionary, and each content's place in it (no_unit for
// a content without one); an empty place list when the table has one unit,
// or none.
struct unit_places {
    static constexpr std::uint32_t no_unit = UINT32_MAX;
    std::vector<std::uint32_t> places;
    bool any = false;
};

unit_places fill_unit_dictionary(const px_cube& cube, text_column& column, bool valid_utf8) {
    unit_places units;
    const auto& meaning = cube.meaning;
    if (!meaning.content_units.empty()) {
        std::unordered_map<std::string_view, std::uint32_t> seen;
        for (const auto& unit : meaning.content_units) {
            if (unit.empty()) {
                units.places.push_back(unit_places::no_unit);
                continue;
            }
            const auto [at, added] = seen.try_emplace(unit, static_cast<std::uint32_t>(column.dictionary.size()));
            if (added) column.dictionary.push(unit, valid_utf8);
            units.places.push_back(at->second);
        }
        units.any = true;
    } else if (meaning.units) {
        column.dictionary.push(*meaning.units, valid_utf8);
        units.any = true;
    }
    return units;
}

// Fills one piece's rows, from its first row on.
class row_filler {
public:
    row_filler(table_columns& columns, const column_options& chosen, const extra_places& where,
               const note_matcher* matcher, const unit_places* unit_list, std::optional<std::size_t> content,
               const cell_cursor& cube_cursor, std::uint64_t first_cell, std::uint64_t first_row, std::uint64_t rows,
               std::uint64_t first_text, std::string_view data)
        : table(columns),
          options(chosen),
          places(where),
          notes(matcher),
          units(unit_list),
          content_dimension(content),
          cursor(cube_cursor),
          data_begin(data.data()),
          data_end(data.data() + data.size()),
          row_at(first_row),
          text_at(first_text),
          value_bits(table.validity, first_row, rows),
          symbol_bits(places.symbol ? table.extras[*places.symbol].validity : table.validity, first_row, rows),
          note_bits(places.note ? table.extras[*places.note].validity : table.validity, first_row, rows),
          unit_bits(places.unit ? table.extras[*places.unit].validity : table.validity, first_row, rows),
          follow_cells(options.rows.skip_empty || places.note.has_value() || places.unit.has_value()) {
        cursor.move_to(first_cell);
    }

    void row(std::string_view raw, std::string_view text, bool missing) {
        if (options.rows.skip_empty)
            for (const auto& column : table.dimensions)
                put_index(column, row_at, column.place[cursor.index[column.dimension]]);
        bool valid = !missing;
        if (table.text_values) {
            std::memcpy(table.text_offsets.data() + 8 * row_at, &text_at, 8);
            if (valid) text_at += write_text(text);
        } else if (places.symbol) {
            valid = number_and_symbol(raw, missing);
        } else {
            double number = 0;
            valid = valid && parse_number(text, number, readable_from(text));
            std::memcpy(table.numbers.data() + 8 * row_at, &number, 8);
        }
        if (places.note) put_notes();
        if (places.unit) put_unit();
        value_bits.put(row_at, valid);
        if (!valid) ++result.nulls;
        ++row_at;
    }

    void cell_done() {
        if (follow_cells) cursor.step();
    }

    piece_result finish() {
        value_bits.finish(row_at);
        if (places.symbol) symbol_bits.finish(row_at);
        if (places.note) note_bits.finish(row_at);
        if (places.unit) unit_bits.finish(row_at);
        return std::move(result);
    }

private:
    // The symbols route: a number, or the value 0 for "-", and the token
    // without its quotes as the symbol where it is not a number.
    bool number_and_symbol(std::string_view raw, bool missing) {
        const auto split = split_symbol(raw);
        double number = 0;
        const bool valid = !missing && split.is_number && parse_number(split.value, number);
        std::memcpy(table.numbers.data() + 8 * row_at, &number, 8);
        const bool has_symbol = !split.symbol.empty() || !split.is_number;
        auto& column = table.extras[*places.symbol];
        const auto number_of = has_symbol ? result.symbols.number_of(split.symbol) : 0;
        std::memcpy(column.indices.data() + 4 * row_at, &number_of, 4);
        symbol_bits.put(row_at, has_symbol);
        return valid;
    }

    void put_notes() {
        const auto found = notes->texts_of(cursor.index);
        auto& column = table.extras[*places.note];
        const auto number_of = found.empty() ? 0 : result.notes.number_of(found);
        std::memcpy(column.indices.data() + 4 * row_at, &number_of, 4);
        note_bits.put(row_at, !found.empty());
    }

    // The row's unit: its content's, or the table's one unit.
    void put_unit() {
        std::uint32_t number = 0;
        if (!units->places.empty() && content_dimension) number = units->places[cursor.index[*content_dimension]];
        const bool known = units->any && number != unit_places::no_unit;
        if (!known) number = 0;
        std::memcpy(table.extras[*places.unit].indices.data() + 4 * row_at, &number, 4);
        unit_bits.put(row_at, known);
    }

    // The bytes that may be read from a value's start: to the data's end for
    // a token of the data section, the token alone for one that is not (a
    // KEYS file's zeros).
    std::size_t readable_from(std::string_view text) const {
        const std::less<const char*> before;  // a total order, also for pointers outside the data
        if (!before(text.data(), data_begin) && before(text.data(), data_end))
            return static_cast<std::size_t>(data_end - text.data());
        return text.size();
    }

    std::size_t write_text(std::string_view text) {
        char* out = table.text_data.data() + text_at;
        if (!options.valid_utf8) {
            std::memcpy(out, text.data(), text.size());
            return text.size();
        }
        std::string valid;
        append_valid_utf8(valid, text);
        std::memcpy(out, valid.data(), valid.size());
        return valid.size();
    }

    table_columns& table;
    const column_options& options;
    const extra_places& places;
    const note_matcher* notes;
    const unit_places* units;
    std::optional<std::size_t> content_dimension;
    cell_cursor cursor;
    // The data section, past a token of which a number may be read in words.
    const char* data_begin;
    const char* data_end;
    std::uint64_t row_at;
    std::uint64_t text_at;
    bit_writer value_bits;
    bit_writer symbol_bits;
    bit_writer note_bits;
    bit_writer unit_bits;
    const bool follow_cells;
    piece_result result;
};

// Where each dimension's position changes: the product of the lengths after it.
std::vector<std::uint64_t> strides_of(const px_cube& cube) {
    std::vector<std::uint64_t> strides(cube.dimensions.size(), 1);
    for (auto d = cube.dimensions.size(); d-- > 1;)
        if (__builtin_mul_overflow(strides[d], cube.dimensions[d].length(), &strides[d - 1]))
            strides[d - 1] = UINT64_MAX;
    return strides;
}

void make_mask(column_bytes& mask, std::uint64_t rows) {
    mask.make(rows / 8 + 1);
    std::memset(mask.data(), 0, mask.size);
}

void make_room(table_columns& table, std::uint64_t text_bytes) {
    for (auto& column : table.dimensions) column.indices.make(table.rows * static_cast<std::uint64_t>(column.width));
    if (table.text_values) {
        table.text_offsets.make(8 * (table.rows + 1));
        table.text_data.make(text_bytes);
        std::memcpy(table.text_offsets.data() + 8 * table.rows, &text_bytes, 8);
    } else {
        table.numbers.make(8 * table.rows);
    }
    make_mask(table.validity, table.rows);
    for (auto& extra : table.extras) {
        extra.indices.make(4 * table.rows);
        make_mask(extra.validity, table.rows);
    }
}

// The pieces' own numbering of texts joined into the column's dictionary:
// each row's number becomes the dictionary's.
void join_dictionaries(text_column& column, const std::vector<local_dictionary*>& locals,
                       const std::vector<piece_size>& firsts, const std::vector<piece_size>& sizes, unsigned threads,
                       bool valid_utf8) {
    std::unordered_map<std::string_view, std::uint32_t> global;
    std::vector<std::vector<std::uint32_t>> renumbered(locals.size());
    for (std::size_t i = 0; i < locals.size(); ++i) {
        for (const auto& text : locals[i]->texts) {
            const auto [at, added] = global.try_emplace(text, static_cast<std::uint32_t>(column.dictionary.size()));
            if (added) column.dictionary.push(text, valid_utf8);
            renumbered[i].push_back(at->second);
        }
    }
    run_each(locals.size(), threads, [&](std::size_t i, const std::function<void()>&) {
        if (renumbered[i].empty()) return;
        for (auto row = firsts[i].rows; row < firsts[i].rows + sizes[i].rows; ++row) {
            std::uint32_t number = 0;
            std::memcpy(&number, column.indices.data() + 4 * row, 4);
            std::memcpy(column.indices.data() + 4 * row, &renumbered[i][number], 4);
        }
    });
}

std::uint64_t count_nulls(const column_bytes& mask, std::uint64_t rows) {
    std::uint64_t set = 0;
    const auto* bits = reinterpret_cast<const std::uint8_t*>(mask.data());
    const auto words = rows / 64;
    for (std::uint64_t word = 0; word < words; ++word) {
        std::uint64_t sixty_four = 0;
        std::memcpy(&sixty_four, bits + 8 * word, 8);
        set += static_cast<std::uint64_t>(__builtin_popcountll(sixty_four));
    }
    for (auto row = words * 64; row < rows; ++row) set += (bits[row / 8] >> (row % 8)) & 1u;
    return rows - set;
}

}  // namespace

table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress) {
    table_columns table;
    table.text_values = options.text_values;
    const auto days = time_days(cube.meaning);
    for (const auto& shown : shown_columns(cube.dimensions, options.rows, days))
        table.dimensions.push_back(make_column(shown, cube.dimensions[shown.dimension], options.valid_utf8,
                                               shown.dimension < days.size() ? days[shown.dimension] : nullptr));
    extra_places places;
    const auto add_extra = [&](const char* name) {
        table.extras.push_back({name, {}, {}, {}, 0});
        return table.extras.size() - 1;
    };
    if (options.rows.symbols && !options.text_values) places.symbol = add_extra("symbol");
    if (options.units) places.unit = add_extra("unit");
    if (options.notes) places.note = add_extra("note");
    const note_matcher matcher(cube);
    unit_places units;
    if (places.unit) units = fill_unit_dictionary(cube, table.extras[*places.unit], options.valid_utf8);

    const auto threads = thread_count(options.threads);
    const auto pieces = split_values(cube, threads > 1 ? options.piece_bytes : SIZE_MAX, threads);
    std::atomic<std::uint64_t> cells_done{0};
    const auto waiting = [&] {
        if (progress) progress(cells_done);
    };

    // How many rows, and bytes of text, each piece gives.
    std::vector<piece_size> sizes(pieces.size());
    const bool rows_differ = options.rows.skip_empty || options.text_values;
    if (rows_differ) {
        run_each(
            pieces.size(), threads,
            [&](std::size_t i, const std::function<void()>& keep_going) {
                row_counter counter{options, {}};
                const std::function<void(std::uint64_t)> tick = [&](std::uint64_t) { keep_going(); };
                value_walk<row_counter> walk(options, counter, tick);
                walk_piece(cube, pieces[i], walk);
                sizes[i] = counter.size;
            },
            waiting);
    } else {
        for (std::size_t i = 0; i < pieces.size(); ++i) sizes[i].rows = pieces[i].cells;
    }
    std::vector<piece_size> firsts(pieces.size());
    std::uint64_t text_bytes = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        firsts[i] = {table.rows, text_bytes};
        table.rows += sizes[i].rows;
        text_bytes += sizes[i].text_bytes;
    }
    make_room(table, text_bytes);

    const cell_cursor start(cube.dimensions);
    const auto strides = strides_of(cube);
    std::vector<piece_result> results(pieces.size());
    run_each(
        pieces.size(), threads,
        [&](std::size_t i, const std::function<void()>& keep_going) {
            const auto& piece = pieces[i];
            if (!options.rows.skip_empty)
                for (const auto& column : table.dimensions)
                    fill_by_row_number(column, strides[column.dimension], cube.dimensions[column.dimension].length(),
                                       firsts[i].rows, firsts[i].rows + sizes[i].rows);
            row_filler filler(table, options, places, &matcher, &units, cube.meaning.content_dimension, start,
                              piece.first_cell, firsts[i].rows, sizes[i].rows, firsts[i].text_bytes, cube.data);
            std::uint64_t reported = 0;
            const std::function<void(std::uint64_t)> tick = [&](std::uint64_t done) {
                cells_done += done - reported;
                reported = done;
                keep_going();
            };
            value_walk<row_filler> walk(options, filler, tick);
            walk_piece(cube, piece, walk);
            results[i] = filler.finish();
        },
        waiting);
    for (const auto& result : results) table.null_count += result.nulls;
    for (const auto& [place, dictionary] :
         {std::make_pair(places.symbol, &piece_result::symbols), std::make_pair(places.note, &piece_result::notes)}) {
        if (!place) continue;
        std::vector<local_dictionary*> locals;
        for (auto& result : results) locals.push_back(&(result.*dictionary));
        join_dictionaries(table.extras[*place], locals, firsts, sizes, threads, options.valid_utf8);
        table.extras[*place].null_count = count_nulls(table.extras[*place].validity, table.rows);
    }
    if (places.unit)
        table.extras[*places.unit].null_count = count_nulls(table.extras[*places.unit].validity, table.rows);
    return table;
}

}  // namespace tabvane
