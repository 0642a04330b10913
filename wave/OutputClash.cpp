/*
 * Finds outputs that would overwrite an input or each other, before anything is written.
 * FindOutputClash takes the outputs in order and returns a description of the first clash, relying
 * on SameFile to compare two paths. SameFile asks the file system where it can and compares
 * resolved path text where neither file exists yet.
 */
#include "wave/OutputClash.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

// The path made absolute, with the links of the folders that exist resolved.
std::filesystem::path Resolved(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return fs::path(path).lexically_normal();
    // Resolves the leading part that exists and keeps the rest as text, so an output not yet
    // created can still be compared.
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).lexically_normal();
}

std::string Describe(const NamedPath &named)
{
    return named.what + " " + named.path;
}

} // namespace

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat statusA;
    struct stat statusB;
    const bool aExists = stat(a.c_str(), &statusA) == 0;
    const bool bExists = stat(b.c_str(), &statusB) == 0;
    // Because stat follows links, symbolic and hard links to one file match here though their
    // paths differ.
    if (aExists && bExists)
        return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
    if (aExists != bExists)
        return false;
    return Resolved(a) == Resolved(b);
}

std::optional<std::string> FindOutputClash(const std::vector<NamedPath> &inputs,
                                           const std::vector<NamedPath> &outputs)
{
    for (std::size_t index = 0; index < outputs.size(); ++index) {
        const NamedPath &output = outputs[index];
        // An empty name is no file; writing to it fails on its own.
        if (output.path.empty())
            continue;
        // An output that does not exist yet fails stat and goes on to the comparisons below.
        struct stat status;
        if (stat(output.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode))
            return Describe(output) + " is not a file but a pipe, socket or device";
        for (const NamedPath &input : inputs)
            if (!input.path.empty() && SameFile(output.path, input.path))
                return Describe(output) + " would replace " + Describe(input);
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        for (std::size_t earlier = 0; earlier < index; ++earlier)
            if (!outputs[earlier].path.empty() && SameFile(output.path, outputs[earlier].path))
                return Describe(outputs[earlier]) + " and " + Describe(output) +
                       " name the same file";
    }
    return std::nullopt;
}
