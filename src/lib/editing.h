// Edited copies of an image's files: main.x and the region files, as a byte editor changes them.
//
// A file's copy is taken once, from the file as it was, and then changed by steps. A step
// replaces a stretch of the copy with other bytes: overwriting puts as many bytes back as it
// takes, inserting takes none and deleting puts none. Every byte that a step puts is marked as
// changed, so that a viewer can show which bytes are no longer the file's own. One history holds
// the steps of every copy in the order they were made, so that undo and redo go back and forth
// across files; a new step drops the steps that were undone. main.x always has the main region's
// length: a step that would change its length is refused.
//
// Memory grows with the steps, each holding only the bytes it took and put, and with each
// copy's length, never with a copy's length for each step.

#ifndef TOVRAK_EDITING_H
#define TOVRAK_EDITING_H

#include "disk_image.h"

#include <array>
#include <cstddef>
#include <vector>

// One step: at offset of file's copy (numbered as file_name numbers files), the bytes taken, with
// whether each was marked as changed, and the bytes put in their place; and where an undo of it
// puts the cursor back: after the bytes taken, unless the editor noted another place.
struct edit_step {
    std::size_t file;
    std::size_t offset;
    std::vector<unsigned char> taken;
    std::vector<unsigned char> taken_marks;
    std::vector<unsigned char> put;
    std::size_t undone_cursor;
};

class edited_files {
public:
    // Whether file has a copy.
    bool has(std::size_t file) const;
    // Takes file's copy from its length bytes at bytes, unless it has one already.
    void begin(std::size_t file, const unsigned char* bytes, std::size_t length);
    // The copy's bytes and length; nullptr and 0 for a file without one.
    const unsigned char* bytes(std::size_t file) const;
    std::size_t length(std::size_t file) const;
    // Whether byte offset of the copy was put by a step that is not undone.
    bool changed(std::size_t file, std::size_t offset) const;
    // How many bytes of the copy were put by steps that are not undone; 0 for a file without one.
    std::size_t changed_count(std::size_t file) const;
    // How many steps of file's are done and not undone: a copy with none is the file as it was.
    std::size_t steps(std::size_t file) const;

    // Replaces the count bytes at offset of file's copy with the length bytes at data, as a new
    // step. Returns false, changing nothing, when the copy is missing, the stretch runs past its
    // end, the step would change nothing at all, or it would change main.x's length.
    bool replace(std::size_t file, std::size_t offset, std::size_t count, const unsigned char* data,
                 std::size_t length);

    // Notes where the cursor goes when the last step done is undone: for a byte deleted forward,
    // on that byte, where the cursor stood, rather than after it.
    void note_undone_cursor(std::size_t cursor);

    // Undoes the last step done, or redoes the last one undone. Returns it, or nullptr when there
    // is none.
    const edit_step* undo();
    const edit_step* redo();
    std::size_t undo_count() const;
    std::size_t redo_count() const;

    // Drops file's copy and every step of it, done or undone: the file is its own again.
    void drop(std::size_t file);
    // Drops every copy and the whole history, for another image.
    void clear();

private:
    struct copy {
        bool present;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> marks;
        std::size_t steps;
    };
    // The copy of file, or nullptr when it has none (or is no file's number).
    copy* find(std::size_t file);
    const copy* find(std::size_t file) const;
    // Puts the length bytes at data, marked as marks holds (or all marked when it is nullptr),
    // in place of the count bytes at offset.
    static void splice(copy& file, std::size_t offset, std::size_t count, const unsigned char* data, std::size_t length,
                       const unsigned char* marks);

    std::array<copy, region_count + 1> copies_{};
    std::vector<edit_step> done_;
    std::vector<edit_step> undone_;
};

#endif
