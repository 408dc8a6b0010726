#pragma once
// Writes a tree of real-looking JavaScript and TypeScript sources: a
// Next.js application with API routes, Zod schemas, a data layer behind
// barrel files, React components, CommonJS helpers and an Express server,
// wired together by relative, "@/" and tsconfig-mapped imports.

#include <filesystem>

// Writes about `files` source files under `root` (created if missing).
// Same count, same bytes.
void generate_tree(const std::filesystem::path& root, int files);
