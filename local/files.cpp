// SPDX-License-Identifier: Apache-2.0
#include "local/files.h"

#include <cstring>
#include <new>

#include "local/internal.h"
#include "local/long_names.h"

namespace {

// Carries out file and directory operations on paths below a root. Most operations first turn the
// path into its stored form with loc_long_path, then resolve it to an open directory, a final name
// and the facts about that entry, and make the host call relative to that directory. Where a long
// name may be created, its ".$$D" directory is made before the path is resolved, and removed again
// if the operation fails and leaves it empty. New files go through a LocNewFile: open it, write to
// its stream, then commit or discard; copying uses the same path.
constexpr std::size_t kCopyBufferStart = 32768;
// copy_stream asks for less memory by this much after each refusal: 32768, 31744 and so on down to
// 1024, then it gives up.
constexpr std::size_t kCopyBufferStep = 1024;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The directory part of `path` (everything before its last separator) into `out`; false when
// the path has no separator. A path right below a top directory gives that top ("\").
bool parent_path(const char* path, char (&out)[kLocPathSize]) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p) {
        if (is_separator(*p)) last = p;
    }
    if (!last) return false;
    // For "\X" the only separator is the first character, and a length of 0 would lose the top, so
    // that one character is kept.
    std::size_t length = last == path ? 1 : static_cast<std::size_t>(last - path);
    // Plain cutting would leave "C:", which on DOS means the drive's current directory; the third
    // character keeps it the top.
    if (last == path + 2 && path[1] == ':') length = 3;  // "C:\X": the top of drive C
    // The length must stay below the size of out, to leave room for the terminating zero.
    if (length >= sizeof out) return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

// A lookup of a file or directory that must exist.
LocError find_existing(LocRoot& root, const char* path, LocPlace& place) {
    // loc_resolve can succeed for a name that does not exist and then gives the kind Missing,
    // which operations that create something depend on. Here it becomes an error.
    if (LocError error = loc_resolve(root, path, place); error != LocError::Ok) return error;
    return place.info.kind == PlatKind::Missing ? LocError::NotFound : LocError::Ok;
}

// A lookup of a regular file that must exist.
LocError find_file(LocRoot& root, const char* path, LocPlace& place) {
    if (LocError error = find_existing(root, path, place); error != LocError::Ok) return error;
    return place.info.kind == PlatKind::Directory ? LocError::IsDirectory : LocError::Ok;
}

// Makes the ".$$D" directory of a stored long name; one that is there already is fine.
LocError make_long_dir(LocRoot& root, const char* stored) {
    LocError error = loc_make_parent_dir(root, stored);
    return error == LocError::Exists ? LocError::Ok : error;
}

// Removes the directory `name` of `dir` when it is an empty long-name directory.
void remove_if_long_dir(const PlatDir& dir, const std::string& name) {
    // The name test keeps ordinary directories from being removed. The result is ignored on
    // purpose: the host refuses to remove a directory that still holds other files, and then it
    // has to stay.
    if (loc_is_long_dir_name(name.c_str())) plat_rmdir_at(dir, name.c_str());
}

// The modes of a stream open.
struct OpenRequest {
    PlatOpenMode mode;
    bool creates = false;  // may create the file, so a long name gets its ".$$D" directory
};

// Returns a stream only when `why` ends as Ok. The refusals that DOS rules call for are decided
// from the resolved place before the host is asked to open anything.
std::FILE* open_stream(LocRoot& root, const char* path, const OpenRequest& request, LocError& why) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) {
        why = LocError::TooLong;
        return nullptr;
    }
    bool make_dir = request.creates && loc_name_is_long(path);
    // Made before the lookup below, because the stored path runs through this directory.
    if (make_dir && (why = make_long_dir(root, stored)) != LocError::Ok) return nullptr;

    const PlatOpenMode& mode = request.mode;
    // Append and truncate change the file even when write itself is not set, so they too are
    // refused on a read-only file.
    bool writes = mode.write || mode.append || mode.truncate;
    LocPlace place;
    why = loc_resolve(root, stored, place);
    if (why == LocError::Ok) {
        PlatKind kind = place.info.kind;
        // An empty name means the path is a top directory itself; directory_only marks a name with
        // a final separator. Neither can be opened as a file.
        if (place.name.empty() || kind == PlatKind::Directory || place.directory_only) {
            why = LocError::IsDirectory;
        } else if (kind == PlatKind::Missing && !mode.create) {
            why = LocError::NotFound;
        } else if (kind == PlatKind::File && mode.create && mode.exclusive) {
            // exclusive counts only together with create; without create an existing file is
            // opened as usual.
            why = LocError::Exists;
        } else if (kind == PlatKind::File && writes && !place.info.owner_write) {
            why = LocError::ReadOnly;
        }
    }
    std::FILE* stream = nullptr;
    if (why == LocError::Ok) {
        int error = 0;
        stream = plat_open_at(place.dir, place.name.c_str(), mode, place.follow, error);
        // An error of 0 maps to Ok, so this one line settles both success and failure.
        why = loc_from_errno(error);
    }
    // Also runs when the directory was there before this call; it then goes only if it is empty.
    if (!stream && make_dir) loc_remove_long_dir(root, stored);
    return stream;
}

// Starts a new file at the stored path; `long_name` says whether it is a long name's, whose
// ".$$D" directory is then made and, on a failure, removed.
LocError open_new(LocRoot& root, const char* stored, bool long_name, bool replace,
                  LocNewFile& out) {
    // Kept open beyond this function: on success it moves into `out`, so that a later discard can
    // remove the ".$$D" directory without resolving the path again.
    LocPlace long_dir;
    if (long_name) {
        char parent[kLocPathSize];
        if (LocError error = make_long_dir(root, stored); error != LocError::Ok) return error;
        if (!parent_path(stored, parent)) return LocError::BadName;
        if (LocError error = loc_resolve(root, parent, long_dir); error != LocError::Ok) {
            return error;
        }
    }
    // Usable only from here on, since it needs long_dir resolved. For a short name it just passes
    // the error through.
    auto fail = [&](LocError error) {
        if (long_name) remove_if_long_dir(long_dir.dir, long_dir.name);
        return error;
    };

    LocPlace place;
    if (LocError error = loc_resolve(root, stored, place); error != LocError::Ok) {
        return fail(error);
    }
    if (place.name.empty() || place.info.kind == PlatKind::Directory || place.directory_only) {
        return fail(LocError::IsDirectory);
    }
    if (place.info.kind == PlatKind::File) {
        // Without replace an existing file is refused whatever its permission; with replace a
        // read-only one is still refused.
        if (!replace) return fail(LocError::Exists);
        if (!place.info.owner_write) return fail(LocError::ReadOnly);
    }
    auto file = std::unique_ptr<PlatOutputFile>(new (std::nothrow) PlatOutputFile);
    if (!file) return fail(LocError::NoMemory);
    // The directory handle moves into the new file object, so `place` must not be used for host
    // calls after this.
    if (int error = file->create_in(std::move(place.dir), place.name)) {
        return fail(loc_from_errno(error));
    }
    // The stream belongs to the file object and is taken before that object moves into `out`,
    // which leaves `file` null.
    out.stream = file->stream();
    out.file = std::move(file);
    out.replace = replace;
    // For a short name this handle was never opened, and end_new_file tests just that before it
    // removes a directory.
    out.long_parent = std::move(long_dir.dir);
    out.long_dir = long_name ? long_dir.name : std::string();
    return LocError::Ok;
}

// Shared end of commit and discard. The file object is released before the directory is tried, and
// the null stream marks the LocNewFile as finished, which both callers test.
void end_new_file(LocNewFile& file, bool keep_dir) {
    file.stream = nullptr;
    file.file.reset();
    if (!keep_dir && file.long_parent.is_open())
        remove_if_long_dir(file.long_parent, file.long_dir);
    file.long_dir.clear();
}

// Copies the open `source` into `target`; returns a kLocCopy result.
int copy_stream(std::FILE* source, LocNewFile& target) {
    std::size_t size = kCopyBufferStart;
    char* buffer = nullptr;
    while (size > 0 && !(buffer = new (std::nothrow) char[size])) size -= kCopyBufferStep;
    if (!buffer) return kLocCopyNoBuffer;

    int result = kLocCopyDone;
    for (;;) {
        // With the full buffer a file of 70000 bytes takes three reads: 32768, 32768 and 4464. The
        // short one ends the loop. A file of exactly 65536 bytes ends with a read of 0, which
        // writes nothing.
        std::size_t got = std::fread(buffer, 1, size, source);
        if (got > 0 && std::fwrite(buffer, 1, got, target.stream) != got) {
            result = kLocCopyWriteFailed;
            break;
        }
        if (got < size) {
            // A short read means the end of the file or an error, and only ferror tells them
            // apart. What was read before the error has been written by then, but copy_stored
            // discards the target.
            if (std::ferror(source)) result = kLocCopyReadFailed;
            break;
        }
    }
    delete[] buffer;
    return result;
}

int copy_stored(LocRoot& root, const char* source, const char* target, bool long_target) {
    LocPlace from;
    // The source is found and opened before the target is touched, so a missing source leaves no
    // new file or ".$$D" directory behind.
    if (find_file(root, source, from) != LocError::Ok) return kLocCopyCannotOpen;
    PlatOpenMode read;
    read.read = true;
    int error = 0;
    std::FILE* input = plat_open_at(from.dir, from.name.c_str(), read, from.follow, error);
    if (!input) {
        // Called only to store the host's number for loc_host_error; the reason it returns is not
        // needed, as a copy has its own result codes.
        loc_from_errno(error);
        return kLocCopyCannotOpen;
    }

    LocNewFile output;
    LocError opened = open_new(root, target, long_target, false, output);
    if (opened != LocError::Ok) {
        std::fclose(input);
        if (opened != LocError::Exists) return kLocCopyCannotOpen;
        // An existing target is left alone: writable, it is reported as such; read-only, it
        // is one that cannot be opened, as on DOS.
        LocPlace existing;
        // The target is looked up again because open_new returns only a reason, not what it found
        // there.
        bool writable = loc_resolve(root, target, existing) == LocError::Ok &&
                        existing.info.kind == PlatKind::File && existing.info.owner_write;
        return writable ? kLocCopyTargetExists : kLocCopyCannotOpen;
    }

    int result = copy_stream(input, output);
    std::fclose(input);
    if (result != kLocCopyDone) {
        // Drops the partial target, together with a ".$$D" directory that is left empty.
        loc_new_file_discard(output);
        return result;
    }
    LocError committed = loc_new_file_commit(output);
    // The target was absent when the copy began but can appear while the data is copied; as
    // replace is false, the commit then reports it.
    if (committed == LocError::Exists) return kLocCopyTargetExists;
    return committed == LocError::Ok ? kLocCopyDone : kLocCopyWriteFailed;
}

}  // namespace

// Makes one directory only, the last one of the parent path: for "A\B\F" that is "A\B".
LocError loc_make_parent_dir(LocRoot& root, const char* path) {
    char parent[kLocPathSize];
    if (!parent_path(path, parent)) return LocError::BadName;
    LocPlace place;
    if (LocError error = loc_resolve(root, parent, place); error != LocError::Ok) return error;
    // Exists covers a top directory as well, which has no name to create. make_long_dir turns this
    // result into success.
    if (place.name.empty() || place.info.kind != PlatKind::Missing) return LocError::Exists;
    return loc_from_errno(plat_mkdir_at(place.dir, place.name.c_str()));
}

// Returns nothing, since it only tidies up: when the parent cannot be found or is no ".$$D"
// directory, it does nothing.
void loc_remove_long_dir(LocRoot& root, const char* stored_path) {
    char parent[kLocPathSize];
    LocPlace place;
    if (!parent_path(stored_path, parent) || loc_resolve(root, parent, place) != LocError::Ok) {
        return;
    }
    if (place.info.kind == PlatKind::Directory) remove_if_long_dir(place.dir, place.name);
}

LocError loc_delete(LocRoot& root, const char* path) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) return LocError::TooLong;
    LocPlace place;
    if (LocError error = find_file(root, stored, place); error != LocError::Ok) return error;
    // On POSIX hosts the right to unlink comes from the directory, not the file, so the read-only
    // rule has to be enforced here.
    if (!place.info.owner_write) return LocError::ReadOnly;
    if (int error = plat_unlink_at(place.dir, place.name.c_str())) return loc_from_errno(error);
    // Runs after the unlink, because only then can the directory be empty. The test takes the
    // caller's path, not the stored one.
    if (loc_name_is_long(path)) loc_remove_long_dir(root, stored);
    return LocError::Ok;
}

// Works for files and directories. The checks on the old name come first, so a refusal there
// creates nothing for the new one.
LocError loc_rename(LocRoot& root, const char* old_path, const char* new_path) {
    char old_stored[kLocPathSize];
    char new_stored[kLocPathSize];
    if (!loc_long_path(old_stored, sizeof old_stored, old_path) ||
        !loc_long_path(new_stored, sizeof new_stored, new_path)) {
        return LocError::TooLong;
    }
    LocPlace from;
    if (LocError error = find_existing(root, old_stored, from); error != LocError::Ok) {
        return error;
    }
    if (from.name.empty()) return LocError::BadName;
    // Moving such a directory would leave a drive's current directory pointing at a path that is
    // gone.
    if (loc_holds_current_dir(root, from)) return LocError::InUse;

    bool new_long = loc_name_is_long(new_path);
    if (new_long) {
        if (LocError error = make_long_dir(root, new_stored); error != LocError::Ok) return error;
    }
    LocPlace to;
    LocError error = loc_resolve(root, new_stored, to);
    // A POSIX rename silently replaces an existing file, so a taken name is refused before the
    // host is called.
    if (error == LocError::Ok && (to.name.empty() || to.info.kind != PlatKind::Missing)) {
        error = LocError::Exists;
    }
    // A name with a final separator is a directory's: a file does not take it.
    if (error == LocError::Ok && to.directory_only && from.info.kind != PlatKind::Directory) {
        error = LocError::NotDirectory;
    }
    if (error == LocError::Ok) {
        error =
            loc_from_errno(plat_rename_at(from.dir, from.name.c_str(), to.dir, to.name.c_str()));
    }
    if (error != LocError::Ok) {
        if (new_long) loc_remove_long_dir(root, new_stored);
        return error;
    }
    // Tried only after the move has succeeded. If both long names share one ".$$D" directory, the
    // renamed file is still in it and the directory stays.
    if (loc_name_is_long(old_path)) loc_remove_long_dir(root, old_stored);
    return LocError::Ok;
}

// Takes both paths as they stand, without the long-name mapping that loc_copy does.
int loc_copy_file(LocRoot& root, const char* source, const char* target) {
    return copy_stored(root, source, target, false);
}

int loc_copy(LocRoot& root, const char* source, const char* target) {
    char source_stored[kLocPathSize];
    char target_stored[kLocPathSize];
    if (!loc_long_path(source_stored, sizeof source_stored, source) ||
        !loc_long_path(target_stored, sizeof target_stored, target)) {
        // A copy reports kLocCopy codes rather than a LocError, so a path that is too long counts
        // as one that cannot be opened.
        return kLocCopyCannotOpen;
    }
    return copy_stored(root, source_stored, target_stored, loc_name_is_long(target));
}

LocError loc_access(LocRoot& root, const char* path, int mode) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) return LocError::TooLong;
    LocPlace place;
    if (LocError error = find_existing(root, stored, place); error != LocError::Ok) return error;
    // Only the write bit of mode is looked at; any other value just asks whether the entry exists.
    if ((mode & kLocAccessWrite) && !place.info.owner_write) return LocError::ReadOnly;
    return LocError::Ok;
}

LocError loc_chmod(LocRoot& root, const char* path, unsigned permission) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) return LocError::TooLong;
    LocPlace place;
    if (LocError error = find_file(root, stored, place); error != LocError::Ok) return error;
    // Only the write bit counts: a permission of 0 makes the file read-only, and other bits change
    // nothing.
    bool writable = (permission & kLocPermitWrite) != 0;
    return loc_from_errno(
        plat_set_owner_write_at(place.dir, place.name.c_str(), writable, place.follow));
}

std::FILE* loc_fopen(LocRoot& root, const char* path, const char* mode, LocError* why) {
    OpenRequest request;
    // The plus may stand anywhere after the letter, so "r+b" and "rb+" mean the same. Other
    // characters, such as "b" or "t", are ignored.
    bool plus = std::strchr(mode, '+') != nullptr;
    PlatOpenMode& open = request.mode;
    switch (mode[0]) {
        case 'r':
            open.read = true;
            open.write = plus;
            break;
        case 'w':
            open.write = open.create = open.truncate = true;
            open.read = plus;
            break;
        case 'a':
            open.append = open.create = true;
            open.read = plus;
            break;
        default:
            // An unknown mode letter, or an empty mode, is refused before the path is looked at.
            if (why) *why = LocError::BadName;
            return nullptr;
    }
    // Both "w" and "a" may create the file, so for a long name they also make its directory; "r+"
    // does not.
    request.creates = open.create;
    LocError error = LocError::Ok;
    std::FILE* stream = open_stream(root, path, request, error);
    if (why) *why = error;
    return stream;
}

std::FILE* loc_open(LocRoot& root, const char* path, unsigned flags, unsigned permission,
                    LocError* why) {
    OpenRequest request;
    PlatOpenMode& open = request.mode;
    // The access bits hold one value out of three, so they are compared as a whole; the remaining
    // flags are independent bits.
    switch (flags & kLocOpenAccessMask) {
        case kLocOpenRead:
            open.read = true;
            break;
        case kLocOpenWrite:
            open.write = true;
            break;
        case kLocOpenReadWrite:
            open.read = open.write = true;
            break;
        default:
            if (why) *why = LocError::BadName;
            return nullptr;
    }
    open.create = (flags & kLocOpenCreate) != 0;
    open.truncate = (flags & kLocOpenTruncate) != 0;
    open.exclusive = (flags & kLocOpenExclusive) != 0;
    open.append = (flags & kLocOpenAppend) != 0;
    // A permission without the write bit asks for a read-only file. This is set whether or not the
    // flags ask for creation.
    open.read_only = (permission & kLocPermitWrite) == 0;
    request.creates = open.create;
    LocError error = LocError::Ok;
    std::FILE* stream = open_stream(root, path, request, error);
    if (why) *why = error;
    return stream;
}

// The path is used as given: there is no long-name mapping, and the parent directory has to exist.
LocError loc_make_dir(LocRoot& root, const char* path) {
    LocPlace place;
    if (LocError error = loc_resolve(root, path, place); error != LocError::Ok) return error;
    if (place.name.empty() || place.info.kind != PlatKind::Missing) return LocError::Exists;
    return loc_from_errno(plat_mkdir_at(place.dir, place.name.c_str()));
}

LocError loc_remove_dir(LocRoot& root, const char* path) {
    LocPlace place;
    if (LocError error = find_existing(root, path, place); error != LocError::Ok) return error;
    if (place.name.empty()) return LocError::BadName;
    if (place.info.kind != PlatKind::Directory) return LocError::NotDirectory;
    if (loc_holds_current_dir(root, place)) return LocError::InUse;
    // Whether the directory is empty is left to the host, whose ENOTEMPTY comes back as NotEmpty.
    return loc_from_errno(plat_rmdir_at(place.dir, place.name.c_str()));
}

LocError loc_file_info(LocRoot& root, const char* path, DirRecord& out) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) return LocError::TooLong;
    LocPlace place;
    if (LocError error = find_existing(root, stored, place); error != LocError::Ok) return error;
    if (place.name.empty()) return LocError::BadName;

    // A long name is listed whole: the stem its ".$$D" directory keeps, then the rest.
    std::string name = place.name;
    std::size_t last = place.path.rfind('\\');
    if (loc_name_is_long(path) && last != std::string::npos) {
        // For the place path "D\STEM.$$D\REST" the last separator is at 10 and the one before at
        // 1, so the directory is the 8 characters from 2: "STEM.$$D". Its first kLocLongStem
        // characters then go in front of "REST".
        std::size_t before = place.path.rfind('\\', last - 1);
        std::size_t start = before == std::string::npos ? 0 : before + 1;
        std::string dir = place.path.substr(start, last - start);
        if (loc_is_long_dir_name(dir.c_str())) name = dir.substr(0, kLocLongStem) + name;
    }
    return loc_describe(place.info, name, out) ? LocError::Ok : LocError::TooLong;
}

// A successful open must be followed by loc_new_file_commit or loc_new_file_discard, which release
// the file and settle whether its ".$$D" directory stays.
LocError loc_new_file_open(LocRoot& root, const char* path, bool replace, LocNewFile& out) {
    char stored[kLocPathSize];
    if (!loc_long_path(stored, sizeof stored, path)) return LocError::TooLong;
    return open_new(root, stored, loc_name_is_long(path), replace, out);
}

LocError loc_new_file_commit(LocNewFile& file) {
    // A file already committed or discarded has a null stream, so a second commit is refused here.
    if (!file.stream || !file.file) return LocError::BadName;
    LocError error = LocError::Ok;
    // The data is finished before the file is put in place, so a write error found this late never
    // puts a damaged file under the target name.
    if (int failed = file.file->finish_data()) {
        error = loc_failed(LocError::WriteFailed, failed);
    } else {
        error = loc_from_errno(file.file->put_in_place(file.replace));
    }
    // The file is ended on failure too, so a failed commit cannot be repeated; the caller has to
    // open a new file.
    end_new_file(file, error == LocError::Ok);
    return error;
}

void loc_new_file_discard(LocNewFile& file) {
    // Makes a discard after a commit, or a second discard, do nothing, so a caller may discard on
    // every way out.
    if (!file.stream) return;
    if (file.file) file.file->discard();
    end_new_file(file, false);
}
