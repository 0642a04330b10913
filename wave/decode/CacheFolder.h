#pragma once

// Where decoded copies are kept: the cache folder, who may use it, how a cache file is named,
// and the sweep of files that ended processes left behind. No Qt; nothing thrown.

#include <string>

// A cache file is named "<CachePrefix><pid>-<n><CacheSuffix>", the pid that of the process that
// wrote it, so that a later run can tell a file whose writer has ended.
inline constexpr const char *CachePrefix = "decode-";
inline constexpr const char *CacheSuffix = ".wav";

// The start of the names of this process's cache files: "decode-<pid>-".
std::string OwnCachePrefix();

// The folder for cache files: "$XDG_CACHE_HOME/tondrel" when XDG_CACHE_HOME is an absolute path,
// otherwise "tondrel-<user id>" in $TMPDIR (or /tmp). Created with mode 0700 where missing
// when create is true; a folder that is a link, is not ours or is open to other users is
// refused. Gives the folder's path, or an empty path and in message why it cannot be used
// ("The cache folder <path> cannot be used: <reason>").
std::string CacheFolder(std::string &message, bool create = true);

// Removes the cache files of this program's processes that have ended (left behind by a crash)
// from CacheFolder(), which it does not create. Files of running processes stay. Gives the
// number removed.
int RemoveStaleCacheFiles();
