// Editing the file of the view open: the copy taken from the file as the page has it, each key
// turned into a step of the library's edited copies (editing.h), main.x kept at its length, and
// undo and redo across files.

#include "session.h"

#include "byte_view.h"
#include "disk_image.h"
#include "editing.h"
#include "json_writer.h"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The bytes of the next step, which the page puts at tovrak_edit_place.
std::vector<unsigned char> step_bytes;

// What an edit did: whether it made a step, where the cursor goes, what to say, and the view
// and the changes after it.
const char* edit_result(bool done, std::size_t cursor, const std::string& message)
{
    return give_json(json_record_of([&](json_record& r) {
        r.truth("done", done)
            .number("cursor", cursor)
            .text_or_null("message", !message.empty(), message)
            .value("view", view_document(session().view.key))
            .value("changes", changes_document());
    }));
}

// Whether the view open is of main.x, whose length a step never changes.
bool fixed_length()
{
    return session().view.has_file && session().view.file == region_count;
}

// Whether the view open is of a file that has its copy, which a step can change.
bool editable()
{
    return session().view.open && session().view.has_file && session().edits.has(session().view.file);
}

std::string fixed_message()
{
    return std::string(main_file_name) + " is always " + bytes_words(main_region_size) +
           ": bytes are inserted and deleted in a region's file only.";
}

// Puts bytes where the cursor or the selection, from up to to, is: in their place while
// inserting, main.x's length kept whatever the mode; over a selection, a single byte fills it;
// otherwise over the bytes from from, a region's file growing past its end, main.x never.
const char* put(std::size_t from, std::size_t to, bool insert, bool fill, const std::vector<unsigned char>& bytes,
                const std::string& done_message)
{
    session_state& s = session();
    if (!editable()) {
        return edit_result(false, from, "");
    }
    const std::size_t k = s.view.file;
    const std::size_t length = s.edits.length(k);
    bool done = false;
    std::size_t cursor = from + bytes.size();
    if (insert && !fixed_length()) {
        done = s.edits.replace(k, from, to - from, bytes.data(), bytes.size());
    } else if (to > from && fill && !bytes.empty()) {
        const std::vector<unsigned char> filled(to - from, bytes[0]);
        done = s.edits.replace(k, from, to - from, filled.data(), filled.size());
        cursor = to;
    } else if (fixed_length() && from + bytes.size() > length) {
        return edit_result(false, from,
                           "That runs past " + std::string(main_file_name) + "'s end: it is always " +
                               bytes_words(length) + ".");
    } else {
        done = s.edits.replace(k, from, std::min(bytes.size(), length - std::min(from, length)), bytes.data(),
                               bytes.size());
    }
    return edit_result(done, done ? cursor : from, done ? done_message : "");
}

// An undone or redone step, shown in its file's view at the bytes it put back.
const char* stepped(const edit_step* step, bool undone)
{
    if (step == nullptr) {
        return give_json(undone ? "{ \"done\": false, \"message\": \"Nothing to undo.\" }"
                                : "{ \"done\": false, \"message\": \"Nothing to redo.\" }");
    }
    const std::string key = step->file == region_count ? "main" : region_words(step->file);
    session().view.key = key;
    return edit_result(true, undone ? step->undone_cursor : step->offset + step->put.size(),
                       std::string(undone ? "Undone" : "Redone") + ": the change at " + offset_words(step->offset) +
                           " of " + file_name(step->file).data() + ".");
}

} // namespace

extern "C" {

// Takes the copy of the view's file for editing, unless it has one, from the file as the page
// has it now: refused for a file that tovrak writes none of, and for a file chosen that does
// not read or is longer than any region can be.
EMSCRIPTEN_KEEPALIVE const char* tovrak_edit_begin()
{
    session_state& s = session();
    if (!s.view.open || !s.view.has_file) {
        return edit_result(false, 0, "");
    }
    const std::size_t k = s.view.file;
    if (!s.edits.has(k)) {
        const file_bytes file = page_file(k);
        if (!file.found) {
            return edit_result(
                false, 0,
                s.view.name + " can't be edited: tovrak writes no such file, as it stops at a region out of range.");
        }
        if (!file.readable || file.whole > image_size) {
            return edit_result(
                false, 0,
                s.view.name + " can't be edited: the file chosen for it does not read, or is longer than any region.");
        }
        s.edits.begin(k, file.bytes, file.length);
    }
    return edit_result(true, 0, "");
}

// Makes room for a step's length new bytes, and returns where the page puts them.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_edit_place(std::size_t length)
{
    step_bytes.assign(length, 0);
    return step_bytes.data();
}

// Puts the bytes at tovrak_edit_place where the cursor (from = to) or the selection (from up to
// to) is, as typing puts them: inserting, or overwriting; fill, for a key typed, fills a
// selection with its byte.
EMSCRIPTEN_KEEPALIVE const char* tovrak_edit_put(double from, double to, int insert, int fill)
{
    return put(static_cast<std::size_t>(from), static_cast<std::size_t>(to), insert != 0, fill != 0, step_bytes, "");
}

// Pastes the placed text as typing puts bytes: hex digit pairs or text, as Find reads them.
EMSCRIPTEN_KEEPALIVE const char* tovrak_edit_paste(double from, double to, int insert)
{
    const std::vector<unsigned char> bytes = search_bytes(placed_text());
    const std::string read_as = spells_hex_pairs(placed_text()) ? "hex digit pairs" : "text";
    return put(static_cast<std::size_t>(from), static_cast<std::size_t>(to), insert != 0, false, bytes,
               "Pasted " + bytes_words(bytes.size()) + ", read as " + read_as + ".");
}

// Deletes the selection (from up to to), or the byte at the cursor (forward) or before it;
// refused for main.x.
EMSCRIPTEN_KEEPALIVE const char* tovrak_edit_delete(double from_at, double to_at, int forward)
{
    session_state& s = session();
    const auto from = static_cast<std::size_t>(from_at);
    const auto to = static_cast<std::size_t>(to_at);
    if (fixed_length()) {
        return edit_result(false, from, fixed_message());
    }
    if (!editable()) {
        return edit_result(false, from, "");
    }
    const std::size_t k = s.view.file;
    if (to > from) {
        return edit_result(s.edits.replace(k, from, to - from, nullptr, 0), from, "");
    }
    if (forward != 0 && from < s.edits.length(k)) {
        const bool done = s.edits.replace(k, from, 1, nullptr, 0);
        if (done) {
            s.edits.note_undone_cursor(from); // undone, the byte is back under the cursor
        }
        return edit_result(done, from, "");
    }
    if (forward == 0 && from > 0) {
        return edit_result(s.edits.replace(k, from - 1, 1, nullptr, 0), from - 1, "");
    }
    return edit_result(false, from, "");
}

// Undoes or redoes the last step, of whichever file it was: the view of that file, and the
// cursor after the bytes the step put back, or, undoing a byte deleted forward, on it.
EMSCRIPTEN_KEEPALIVE const char* tovrak_undo()
{
    return stepped(session().edits.undo(), true);
}

EMSCRIPTEN_KEEPALIVE const char* tovrak_redo()
{
    return stepped(session().edits.redo(), false);
}

} // extern "C"
