/*
 * Hands a cube's columns to a consumer through the Arrow C stream interface, lending the column
 * bytes rather than copying them. The two public functions put pointers to the columns in an
 * arrow_table, with a shared owner, and wrap a stream over it in a capsule. The stream's callbacks
 * then turn that table into a schema (describe) and one struct array (fill_batch), which must walk
 * the children in the same order. Array nodes hold their own share of the owner, so a batch stays
 * valid after the stream is released.
 */
#include "python/arrow.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "python/arrow_abi.h"

namespace py = pybind11;

namespace tabvane {

namespace {

constexpr int64_t dictionary_ordered = 1;  // ARROW_FLAG_DICTIONARY_ORDERED
constexpr int64_t nullable = 2;            // ARROW_FLAG_NULLABLE

// What keeps the columns' bytes alive while a consumer holds them.
using columns_ptr = std::shared_ptr<const void>;

// The columns as the stream hands them over: the dimension columns, then
// each value column under its name, followed by its extras.
struct arrow_table {
    std::uint64_t rows = 0;
    // Borrowed, like the pointers in `values`: they point into what `owner` keeps alive.
    const std::vector<dictionary_column>* dimensions = nullptr;
    std::vector<std::pair<std::string, const table_columns*>> values;
    columns_ptr owner;
};

// One child per dimension, then one per value column and one per extra: 3 dimensions and 2 value
// columns with one extra each give 3 + 2 * 2 = 7. The children are allocated by this count before
// they are filled, so describe and fill_batch must fill exactly as many.
std::size_t child_count(const arrow_table& table) {
    auto count = table.dimensions->size();
    for (const auto& value : table.values) count += 1 + value.second->extras.size();
    return count;
}

// What one schema node owns: its strings and its children.
struct schema_node {
    // The ArrowSchema points at the characters of these strings, so the node lives on the heap and
    // stays put until its release.
    std::string format;
    std::string name;
    // The interface wants an array of pointers to children. They point into `children`, which must
    // not grow once they are taken.
    std::vector<ArrowSchema*> child_pointers;
    std::vector<ArrowSchema> children;
    std::unique_ptr<ArrowSchema> dictionary;
};

// A node releases its children and dictionary (those a consumer has not
// moved out, which it leaves with release null), then what it owns.
template <typename node_type, typename arrow_type>
void release_node(arrow_type* released) {
    // The children are plain C structs without destructors, so deleting the node alone would leak
    // what they own.
    auto* node = static_cast<node_type*>(released->private_data);
    for (auto& child : node->children)
        if (child.release) child.release(&child);
    if (node->dictionary && node->dictionary->release) node->dictionary->release(node->dictionary.get());
    delete node;
    // A null release is how the interface marks a struct as released; a second release would
    // otherwise free the node twice.
    released->release = nullptr;
}

void release_schema(ArrowSchema* schema) { release_node<schema_node>(schema); }

// The children start zeroed, with release null, and the caller fills them afterwards; release_node
// skips one that was not filled.
void fill_schema(ArrowSchema& out, std::string format, std::string name, int64_t flags, std::size_t children) {
    auto* node = new schema_node{std::move(format), std::move(name), {}, std::vector<ArrowSchema>(children), {}};
    for (auto& child : node->children) node->child_pointers.push_back(&child);
    out = ArrowSchema{node->format.c_str(),
                      node->name.c_str(),
                      nullptr,
                      flags,
                      static_cast<int64_t>(children),
                      node->child_pointers.data(),
                      nullptr,
                      release_schema,
                      node};
}

// Consumers may refuse a null data buffer, even for an empty array.
const void* data_or_empty(const void* data) {
    // Static, so the address outlives any array that was given it.
    static const std::int64_t nothing[2] = {0, 0};
    return data ? data : nothing;
}

// The width is in bytes: 1 is int8, 2 is int16, anything else int32. It must agree with how the
// column's indices are stored, as the consumer steps through the buffer by this format.
const char* index_format(int width) { return width == 1 ? "c" : width == 2 ? "s" : "i"; }

// The child must have been through fill_schema already, since its private data is read as a
// schema_node. That node owns the dictionary, and the child only points at it. Flags are added, so
// a nullable child stays nullable.
void add_dictionary(ArrowSchema& child, int64_t flags) {
    auto* node = static_cast<schema_node*>(child.private_data);
    node->dictionary = std::make_unique<ArrowSchema>();
    fill_schema(*node->dictionary, "U", "", 0, 0);
    child.dictionary = node->dictionary.get();
    child.flags |= flags;
}

void describe(const arrow_table& table, ArrowSchema& out) {
    const auto dimensions = table.dimensions->size();
    fill_schema(out, "+s", "", 0, child_count(table));
    auto* node = static_cast<schema_node*>(out.private_data);
    for (std::size_t c = 0; c < dimensions; ++c) {
        const auto& column = (*table.dimensions)[c];
        auto& child = node->children[c];
        // A date column has no dictionary: its index buffer holds the day numbers themselves,
        // which fill_batch hands over as date32 data.
        if (column.dates) {
            fill_schema(child, "tdD", column.name, 0, 0);
            continue;
        }
        fill_schema(child, index_format(column.width), column.name, 0, 0);
        add_dictionary(child, column.ordered ? dictionary_ordered : 0);
    }
    auto at = dimensions;
    for (const auto& [name, columns] : table.values) {
        // Marked nullable whether or not a value is missing, so the schema does not depend on the
        // data.
        fill_schema(node->children[at++], columns->text_values ? "U" : "g", name, nullable, 0);
        for (const auto& extra : columns->extras) {
            auto& child = node->children[at++];
            fill_schema(child, "i", extra.name, nullable, 0);
            add_dictionary(child, 0);
        }
    }
}

// What one array node owns: the columns it points into, and its children.
struct array_node {
    // A share of its own in each node, dictionaries included, so that a child moved out of the
    // batch still has its bytes after the batch is released.
    columns_ptr columns;
    std::vector<const void*> buffers;
    std::vector<ArrowArray*> child_pointers;
    std::vector<ArrowArray> children;
    std::unique_ptr<ArrowArray> dictionary;
};

void release_array(ArrowArray* array) { release_node<array_node>(array); }

// The buffers move into the node, which keeps the pointer array alive for the consumer. Their
// number follows from the list given: one for a struct, two for numbers or indices, three for
// strings. The node is returned so that the caller can fill its children or attach a dictionary.
array_node* fill_array(ArrowArray& out, const columns_ptr& columns, int64_t length, int64_t nulls,
                       std::vector<const void*> buffers, std::size_t children) {
    auto* node = new array_node{columns, std::move(buffers), {}, std::vector<ArrowArray>(children), {}};
    for (auto& child : node->children) node->child_pointers.push_back(&child);
    out = ArrowArray{length,
                     nulls,
                     0,
                     static_cast<int64_t>(node->buffers.size()),
                     static_cast<int64_t>(children),
                     node->buffers.data(),
                     node->child_pointers.data(),
                     nullptr,
                     release_array,
                     node};
    return node;
}

void fill_strings(ArrowArray& out, const columns_ptr& columns, const string_column& strings, const void* validity,
                  int64_t nulls) {
    fill_array(out, columns, static_cast<int64_t>(strings.size()), nulls,
               {validity, strings.offsets.data(), data_or_empty(strings.data.data())}, 0);
}

// The same split as in add_dictionary: the parent's node owns the dictionary array, and the child
// struct points at it.
void fill_dictionary(array_node& parent, ArrowArray& child, const columns_ptr& columns, const string_column& items) {
    parent.dictionary = std::make_unique<ArrowArray>();
    fill_strings(*parent.dictionary, columns, items, nullptr, 0);
    child.dictionary = parent.dictionary.get();
}

// A value column and its extras, from child `at` on.
void fill_values(array_node& node, std::size_t& at, const columns_ptr& owner, const table_columns& columns) {
    const auto rows = static_cast<int64_t>(columns.rows);
    const auto nulls = static_cast<int64_t>(columns.null_count);
    // Arrow lets the validity bitmap be null only when there are no nulls, so the count decides
    // whether it is passed.
    const void* validity = nulls > 0 ? columns.validity.data() : nullptr;
    auto& values = node.children[at++];
    if (columns.text_values)
        fill_array(values, owner, rows, nulls, {validity, columns.text_offsets.data(), columns.text_data.data()}, 0);
    else fill_array(values, owner, rows, nulls, {validity, columns.numbers.data()}, 0);
    // Moves `at` past each extra in the order describe gave them, which leaves it at the next
    // value column's place.
    for (const auto& extra : columns.extras) {
        auto& child = node.children[at++];
        const auto extra_nulls = static_cast<int64_t>(extra.null_count);
        auto* child_node =
            fill_array(child, owner, rows, extra_nulls,
                       {extra_nulls > 0 ? extra.validity.data() : nullptr, data_or_empty(extra.indices.data())}, 0);
        fill_dictionary(*child_node, child, owner, extra.dictionary);
    }
}

void fill_batch(const arrow_table& table, ArrowArray& out) {
    const auto& owner = table.owner;
    const auto rows = static_cast<int64_t>(table.rows);
    const auto dimensions = table.dimensions->size();
    // The struct array has a single buffer, its validity, null here because no row as a whole is
    // missing.
    auto* node = fill_array(out, owner, rows, 0, {nullptr}, child_count(table));
    for (std::size_t c = 0; c < dimensions; ++c) {
        const auto& column = (*table.dimensions)[c];
        auto& child = node->children[c];
        auto* child_node = fill_array(child, owner, rows, 0, {nullptr, data_or_empty(column.indices.data())}, 0);
        if (!column.dates) fill_dictionary(*child_node, child, owner, column.dictionary);
    }
    auto at = dimensions;
    for (const auto& value : table.values) fill_values(*node, at, owner, *value.second);
}

struct stream_state {
    arrow_table table;
    bool delivered = false;
};

// Builds a new schema at each call, so a consumer may ask more than once, before or after taking
// the batch.
int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    describe(static_cast<stream_state*>(stream->private_data)->table, *out);
    return 0;
}

// One batch holds the whole table; after it, the end of the stream.
int stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* state = static_cast<stream_state*>(stream->private_data);
    if (state->delivered) {
        // A success code with a null release is the interface's sign for the end of the stream.
        out->release = nullptr;
        return 0;
    }
    fill_batch(state->table, *out);
    state->delivered = true;
    return 0;
}

// Neither callback above returns an error code, so there is no message to give.
const char* stream_error(ArrowArrayStream*) { return nullptr; }

// Drops only the stream's share of the columns; batches already handed out keep theirs.
void release_stream(ArrowArrayStream* stream) {
    delete static_cast<stream_state*>(stream->private_data);
    stream->release = nullptr;
}

// A consumer that takes the stream moves it out and leaves release null.
void free_capsule(PyObject* capsule) {
    auto* held = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (held == nullptr) {
        // A capsule destructor has no caller to raise to, so the error set by the failed lookup is
        // cleared.
        PyErr_Clear();
        return;
    }
    // Releases a stream nobody took. The struct itself came from stream_capsule's new and is
    // deleted in either case.
    if (held->release) held->release(held);
    delete held;
}

py::capsule stream_capsule(arrow_table table) {
    auto* stream = new ArrowArrayStream{stream_schema, stream_next, stream_error, release_stream,
                                        new stream_state{std::move(table), false}};
    return py::capsule(stream, "arrow_array_stream", free_capsule);
}

}  // namespace

// The last member shares ownership with `columns`, which keeps the raw pointers beside it valid.
py::capsule arrow_stream_capsule(std::shared_ptr<const table_columns> columns) {
    arrow_table table{columns->rows, &columns->dimensions, {{"value", columns.get()}}, columns};
    return stream_capsule(std::move(table));
}

py::capsule arrow_stream_capsule(std::shared_ptr<const wide_table_columns> columns) {
    arrow_table table{columns->rows, &columns->dimensions, {}, columns};
    // Names and value columns run in parallel, so names[c] belongs to values[c].
    for (std::size_t c = 0; c < columns->values.size(); ++c)
        table.values.emplace_back(columns->names[c], &columns->values[c]);
    return stream_capsule(std::move(table));
}

}  // namespace tabvane
