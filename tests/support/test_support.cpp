/*
 * Gives the tests scratch directories, whole-file reading and writing, digests from an external
 * tool, and small helpers for waiting, matching text and catching failures. The digest of bytes
 * goes through a TempDir and writeFile, then through the same tool run as for a file. File helpers
 * report trouble by throwing, whereas the clean-up in TempDir ignores errors.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace zorva::test {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 generator(seed());
    for (;;) {
        root = fs::temp_directory_path() / ("zorva-test-" + std::to_string(generator()));
        // False means the name is already taken, so another is drawn; other errors throw.
        if (fs::create_directory(root))
            return;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only directories behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a directory only on the next increment, so the rights added here
        // already let it in. Links are left out because changing their permissions would reach
        // their targets.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root, ignored);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
std::string sha256Of(const fs::path& file) {
    return runProgram("/usr/bin/sha256sum", {file.string()}).out.substr(0, 64);
}

std::string sha256OfBytes(const std::string& bytes) {
    const TempDir folder;
    writeFile(folder / "bytes", bytes);
    return sha256Of(folder / "bytes");
}

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The at / 251 term breaks the period of 256: position 0 holds 0, but position 256 holds (1792
    // + 1) % 256 = 1.
    for (std::size_t at = 0; at < size; ++at)
        bytes[at] = static_cast<char>((at * 7 + at / 251) % 256);
    return bytes;
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it gets one try even with a zero limit, and
    // another after the last sleep.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool hasShape(const std::string& text, const std::string& shape) {
    // Comparing sizes first keeps std::equal from reading past the shape. "#.#" matches "4.2" but
    // not "42.1".
    return text.size() == shape.size() &&
           std::equal(text.begin(), text.end(), shape.begin(), [](char given, char wanted) {
               return wanted == '#' ? given >= '0' && given <= '9' : given == wanted;
           });
}

// Exceptions of other types pass through to the caller.
Failure caughtFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure;
    }
    return Failure("(no failure)");
}

std::string failureText(const std::function<void()>& action) {
    return caughtFailure(action).what();
}

// "a\n\nb\n" gives "a", "" and "b"; empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace zorva::test
