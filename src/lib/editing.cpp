#include "editing.h"

#include "disk_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

edited_files::copy* edited_files::find(std::size_t file)
{
    return file < copies_.size() && copies_[file].present ? &copies_[file] : nullptr;
}

const edited_files::copy* edited_files::find(std::size_t file) const
{
    return file < copies_.size() && copies_[file].present ? &copies_[file] : nullptr;
}

namespace {

// Room for this many more bytes than a copy holds: growing a vector of a megabyte moves it and
// frees the old block, which takes milliseconds in some builds, too long for a keystroke; with
// room kept, a copy grows only once it has grown by half.
std::size_t room_for(std::size_t length)
{
    return length + length / 2 + 4096;
}

// Fills v with the length bytes at bytes, with room to grow, then, for marks, zeroes them. A
// range is copied as one block, where a vector's fill moves byte by byte in some builds.
void copy_into(std::vector<unsigned char>& v, const unsigned char* bytes, std::size_t length, bool zero)
{
    v.reserve(room_for(length));
    v.assign(bytes, bytes + length);
    if (zero && length > 0) {
        std::memset(v.data(), 0, length);
    }
}

// Makes room in v for extra more bytes, its bytes copied as one block.
void make_room(std::vector<unsigned char>& v, std::size_t extra)
{
    if (v.capacity() - v.size() >= extra) {
        return;
    }
    std::vector<unsigned char> grown;
    grown.reserve(room_for(v.size() + extra));
    grown.assign(v.data(), v.data() + v.size());
    v.swap(grown);
}

} // namespace

bool edited_files::has(std::size_t file) const
{
    return find(file) != nullptr;
}

void edited_files::begin(std::size_t file, const unsigned char* bytes, std::size_t length)
{
    if (file >= copies_.size() || has(file)) {
        return;
    }
    copy& made = copies_[file];
    made.present = true;
    copy_into(made.bytes, bytes, length, false);
    copy_into(made.marks, bytes, length, true);
    made.steps = 0;
}

const unsigned char* edited_files::bytes(std::size_t file) const
{
    const copy* found = find(file);
    return found == nullptr ? nullptr : found->bytes.data();
}

std::size_t edited_files::length(std::size_t file) const
{
    const copy* found = find(file);
    return found == nullptr ? 0 : found->bytes.size();
}

bool edited_files::changed(std::size_t file, std::size_t offset) const
{
    const copy* found = find(file);
    return found != nullptr && offset < found->marks.size() && found->marks[offset] != 0;
}

std::size_t edited_files::changed_count(std::size_t file) const
{
    const copy* found = find(file);
    return found == nullptr ? 0
                            : static_cast<std::size_t>(std::count_if(found->marks.begin(), found->marks.end(),
                                                                     [](unsigned char mark) { return mark != 0; }));
}

std::size_t edited_files::steps(std::size_t file) const
{
    const copy* found = find(file);
    return found == nullptr ? 0 : found->steps;
}

void edited_files::splice(copy& file, std::size_t offset, std::size_t count, const unsigned char* data,
                          std::size_t length, const unsigned char* marks)
{
    std::vector<unsigned char>& content = file.bytes;
    std::vector<unsigned char>& kept = file.marks;
    const auto at = static_cast<std::ptrdiff_t>(offset);
    // Grow or shrink the stretch first, moving the bytes after it once, then fill it in place.
    if (length > count) {
        make_room(content, length - count);
        make_room(kept, length - count);
        content.insert(content.begin() + at + static_cast<std::ptrdiff_t>(count), length - count, 0);
        kept.insert(kept.begin() + at + static_cast<std::ptrdiff_t>(count), length - count, 0);
    } else if (length < count) {
        content.erase(content.begin() + at + static_cast<std::ptrdiff_t>(length),
                      content.begin() + at + static_cast<std::ptrdiff_t>(count));
        kept.erase(kept.begin() + at + static_cast<std::ptrdiff_t>(length),
                   kept.begin() + at + static_cast<std::ptrdiff_t>(count));
    }
    if (length > 0) {
        std::memmove(content.data() + offset, data, length);
        if (marks != nullptr) {
            std::memmove(kept.data() + offset, marks, length);
        } else {
            std::fill_n(kept.begin() + at, length, 1);
        }
    }
}

bool edited_files::replace(std::size_t file, std::size_t offset, std::size_t count, const unsigned char* data,
                           std::size_t length)
{
    copy* found = find(file);
    if (found == nullptr) {
        return false;
    }
    copy& edited = *found;
    const std::size_t size = edited.bytes.size();
    if (offset > size || count > size - offset || (count == 0 && length == 0) ||
        (file == region_count && count != length)) {
        return false;
    }
    edit_step step{file, offset, {}, {}, {}, offset + count};
    step.taken.assign(edited.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      edited.bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
    step.taken_marks.assign(edited.marks.begin() + static_cast<std::ptrdiff_t>(offset),
                            edited.marks.begin() + static_cast<std::ptrdiff_t>(offset + count));
    step.put.assign(data, data + length);
    splice(edited, offset, count, data, length, nullptr);
    edited.steps += 1;
    done_.push_back(std::move(step));
    undone_.clear();
    return true;
}

void edited_files::note_undone_cursor(std::size_t cursor)
{
    if (!done_.empty()) {
        done_.back().undone_cursor = cursor;
    }
}

const edit_step* edited_files::undo()
{
    if (done_.empty()) {
        return nullptr;
    }
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    const edit_step& step = undone_.back();
    copy& edited = copies_[step.file];
    splice(edited, step.offset, step.put.size(), step.taken.data(), step.taken.size(), step.taken_marks.data());
    edited.steps -= 1;
    return &step;
}

const edit_step* edited_files::redo()
{
    if (undone_.empty()) {
        return nullptr;
    }
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    const edit_step& step = done_.back();
    copy& edited = copies_[step.file];
    splice(edited, step.offset, step.taken.size(), step.put.data(), step.put.size(), nullptr);
    edited.steps += 1;
    return &step;
}

std::size_t edited_files::undo_count() const
{
    return done_.size();
}

std::size_t edited_files::redo_count() const
{
    return undone_.size();
}

void edited_files::drop(std::size_t file)
{
    if (file < copies_.size()) {
        copies_[file] = copy{};
    }
    // Steps of different files never touch the same bytes: the others stay as they are.
    const auto of_file = [file](const edit_step& step) { return step.file == file; };
    done_.erase(std::remove_if(done_.begin(), done_.end(), of_file), done_.end());
    undone_.erase(std::remove_if(undone_.begin(), undone_.end(), of_file), undone_.end());
}

void edited_files::clear()
{
    for (copy& file : copies_) {
        file = copy{};
    }
    done_.clear();
    undone_.clear();
}
