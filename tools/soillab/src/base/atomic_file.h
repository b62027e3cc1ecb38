// Folders and files written whole: each file is written under a temporary
// name no other run uses and renamed when complete, so that a reader never
// meets half a file and a failed run leaves nothing behind.
#pragma once

#include <cstdio>
#include <string>

namespace soillab {

// Creates the folder dir and its parents; InputError naming the cause when
// it cannot ("cannot create folder 'DIR': Not a directory").
void make_folder(const std::string& dir);

// A suffix of temporary names no other process or thread uses: .PID-N.tmp,
// N counting in this process. Runs on one name at once never share a file.
std::string temporary_suffix();
// path and a new temporary suffix.
std::string temporary_name(const std::string& path);
// Whether a temporary file for FILE_NAME can be created in dir (and removed
// again): a folder that cannot take the outputs is found before any
// computation, with the system's reason.
void check_writable(const std::string& dir, const std::string& file_name);
// Opens a file of this run's own for writing: never one that is there
// already, nor the target of a link planted under the name (null and errno
// set when it cannot be created).
std::FILE* create_new_file(const std::string& path);
// Renames temporary to path; InputError "cannot write 'PATH': REASON".
void commit_file(const std::string& temporary, const std::string& path);
// Writes content to exactly this file; InputError "cannot write 'SHOWN':
// REASON" with the system's reason (No space left on device, Permission
// denied) when any part of it fails.
void write_whole_file(const std::string& file, const std::string& content, const std::string& shown);
// The content under a temporary name of path (with the given suffix),
// returned; nothing is left behind when it cannot be written (InputError
// naming path and the reason).
std::string write_temporary(const std::string& path, const std::string& content,
                            const std::string& suffix = temporary_suffix());
void write_file_atomic(const std::string& path, const std::string& content);
// Removes the file at path if there is one; quietly otherwise.
void remove_if_present(const std::string& path);

} // namespace soillab
