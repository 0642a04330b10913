#include "wave/write/OutputClash.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include <sys/stat.h>

namespace {

// What one name is, for telling whether two names are one file: an existing file by its device
// and inode (links followed), a name not yet taken by its absolute path with the links of its
// folder resolved.
struct Identity
{
    bool special = false; // an existing pipe, socket or device
    std::string key;      // equal for two names exactly when they name one file
};

// Works out identities, resolving each folder once: a split names thousands of pieces in one
// folder.
class Identifier
{
public:
    Identity Of(const std::string &path)
    {
        namespace fs = std::filesystem;
        Identity identity;
        struct stat status;
        if (stat(path.c_str(), &status) == 0) {
            identity.special = !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
            identity.key =
                "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
            return identity;
        }
        std::error_code error;
        fs::path absolute = fs::absolute(path, error);
        if (error)
            absolute = fs::path(path);
        // The folder's links are resolved before its ".." are taken away, as the system does.
        const std::string folder = absolute.parent_path().string();
        auto known = resolvedFolders.find(folder);
        if (known == resolvedFolders.end()) {
            fs::path resolved = fs::weakly_canonical(folder, error);
            if (error)
                resolved = folder;
            known = resolvedFolders.emplace(folder, resolved.lexically_normal().string()).first;
        }
        identity.key =
            "name " + (fs::path(known->second) / absolute.filename()).lexically_normal().string();
        return identity;
    }

private:
    std::map<std::string, std::string> resolvedFolders;
};

std::string Describe(const NamedPath &named)
{
    return named.what + " " + named.path;
}

} // namespace

std::optional<std::string> FindOutputClash(const std::vector<NamedPath> &inputs,
                                           const std::vector<NamedPath> &outputs)
{
    Identifier identify;
    std::unordered_map<std::string, const NamedPath *> inputKeys;
    for (const NamedPath &input : inputs)
        if (!input.path.empty())
            inputKeys.emplace(identify.Of(input.path).key, &input);
    std::unordered_map<std::string, const NamedPath *> outputKeys;
    for (const NamedPath &output : outputs) {
        // An empty name is no file; writing to it fails on its own.
        if (output.path.empty())
            continue;
        const Identity identity = identify.Of(output.path);
        if (identity.special)
            return Describe(output) + " is not a file but a pipe, socket or device";
        if (const auto input = inputKeys.find(identity.key); input != inputKeys.end())
            return Describe(output) + " would replace " + Describe(*input->second);
        const auto [earlier, isNew] = outputKeys.emplace(identity.key, &output);
        if (!isNew)
            return Describe(*earlier->second) + " and " + Describe(output) + " name the same file";
    }
    return std::nullopt;
}
