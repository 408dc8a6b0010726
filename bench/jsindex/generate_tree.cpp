/*
 * Builds a synthetic web application on disk as a repeatable workload for a module indexer.
 * generate_tree writes a few fixed support files, then loops over numbered units, where each
 * builder function formats one file's text around the unit number and ends it with a random amount
 * of helper code. The builders are coupled through names and paths: what one template exports,
 * others import, so a rename in one must be carried to the rest. One random generator passes
 * through the whole loop, so the order of the builder calls decides the bytes of later files.
 */
#include "generate_tree.h"

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Deterministic sizes and shapes, the same on every machine.
struct Lcg {
  // The start value is fixed, and generate_tree makes its own Lcg on each call, so no state
  // carries over from one tree to the next.
  uint64_t state = 88172645463325252ull;
  // Returns a value from 0 to bound - 1. A bound of 0 would divide by zero, so callers must pass
  // at least 1.
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits. In a generator modulo a power of two the low bits repeat after
    // short cycles, the lowest one simply alternating, so the remainder must not be taken from
    // them.
    return static_cast<uint32_t>(state >> 33) % bound;
  }
};

// Missing parent directories are made first, because opening a stream does not create them. An
// existing file is replaced.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps a newline as one byte on platforms that would otherwise translate it. The
  // stream is a temporary, so it is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << text;
}

// Helper functions of the kind that fill real modules: loops, template
// strings, optional chains, callbacks, object literals.
std::string helpers(Lcg& rng, int r, bool ts) {
  std::string out;
  // One to ten functions, so format{r}x0 exists in each file that calls this, and other templates
  // import that name. This is the only draw a builder makes; adding one shifts the sequence for
  // the files after it.
  const uint32_t count = 1 + rng.next(10);
  for (uint32_t h = 0; h < count; ++h) {
    // With ts false both annotations are empty and the signature reads format3x0(item, limit = 3);
    // with ts true it reads format3x0(item: Record<string, unknown>, limit: number = 3).
    const char* any = ts ? ": Record<string, unknown>" : "";
    const char* num = ts ? ": number" : "";
    // Doubled braces are fmt's escape for a single one, so ${{k}} comes out as ${k}. For r = 7 and
    // h = 2 the result is format7x2 with a default limit of 5 and a size of label.length * 3, so
    // the bodies are not all identical.
    out += fmt::format(
        "\n/** Formats entries of resource {0} for display. */\n"
        "export function format{0}x{1}(item{2}, limit{3} = {4}) {{\n"
        "  const parts = Object.entries(item ?? {{}}).slice(0, limit);\n"
        "  const label = parts.map(([k, v]) => `${{k}}=${{String(v)}}`)"
        ".join(', ');\n"
        "  if (!label) {{\n"
        "    return {{ empty: true, at: new Date().toISOString() }};\n"
        "  }}\n"
        "  for (let i = 0; i < parts.length; i += 1) {{\n"
        "    if (parts[i][1] === null) console.warn('null field', parts[i]"
        "[0]);\n"
        "  }}\n"
        "  return {{ empty: false, label, size: label.length * {5} }};\n"
        "}}\n",
        r, h, any, num, 3 + h, h + 1);
  }
  return out;
}

// Other templates build on these names: the collection route imports Create, the item route
// Update, and the data layer, hook and components the Resource type. The three schemas must stay
// in this order, since each const reads the one before it when the module loads.
std::string schema_file(Lcg& rng, int r) {
  std::string s = "import { z } from 'zod';\n\n";
  s += fmt::format(
      "export const Resource{0}Schema = z.object({{\n"
      "  id: z.string().uuid(),\n"
      "  name: z.string().min(1).max(120),\n"
      "  count: z.number().int().nonnegative(),\n"
      "  tags: z.array(z.string()).default([]),\n"
      "  owner: z.object({{ id: z.string(), email: z.string().email() }})"
      ".optional(),\n"
      "  createdAt: z.coerce.date(),\n"
      "}});\n\n"
      "export const Create{0}Schema = Resource{0}Schema.omit({{ id: true, "
      "createdAt: true }});\n"
      "export const Update{0}Schema = Create{0}Schema.partial();\n"
      "export type Resource{0} = z.infer<typeof Resource{0}Schema>;\n",
      r);
  // These helpers are exported from the schema file, and component_file imports format{r}x0 from
  // there.
  s += helpers(rng, r, true);
  return s;
}

// The functions exported here are re-exported by src/lib/db/index.ts. The routes import them from
// '@/lib/db' without naming this file, so an index has to follow the re-export to reach the
// definitions.
std::string db_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "import {{ prisma }} from '../prisma';\n"
      "import type {{ Resource{0} }} from '@/lib/schemas/r{0}';\n\n"
      "export async function list{0}(take: number, cursor?: string): "
      "Promise<Resource{0}[]> {{\n"
      "  const rows = await prisma.resource{0}.findMany({{ take, cursor: "
      "cursor ? {{ id: cursor }} : undefined, orderBy: {{ createdAt: 'desc' "
      "}} }});\n"
      "  return rows.map((row) => ({{ ...row, tags: row.tags ?? [] }}));\n"
      "}}\n\n"
      "export async function get{0}(id: string) {{\n"
      "  return prisma.resource{0}.findUnique({{ where: {{ id }} }});\n"
      "}}\n\n"
      "export const create{0} = async (data: Omit<Resource{0}, 'id' | "
      "'createdAt'>) =>\n"
      "  prisma.resource{0}.create({{ data }});\n\n"
      "export const remove{0} = (id: string) => prisma.resource{0}.delete({{ "
      "where: {{ id }} }});\n",
      r);
  s += helpers(rng, r, true);
  return s;
}

// Mixes package, aliased and relative imports. The relative one counts directories: from
// src/app/api/r5, three steps up is src, which gives src/lib/auth. Moving the route in
// generate_tree means changing this path too.
std::string route_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "import {{ NextResponse, type NextRequest }} from 'next/server';\n"
      "import {{ Create{0}Schema }} from '@/lib/schemas/r{0}';\n"
      "import {{ list{0}, create{0} }} from '@/lib/db';\n"
      "import {{ requireUser }} from '../../../lib/auth';\n\n"
      "export const dynamic = 'force-dynamic';\n\n"
      "export async function GET(request: NextRequest) {{\n"
      "  const take = Number(request.nextUrl.searchParams.get('take') ?? "
      "'20');\n"
      "  const items = await list{0}(Math.min(take, 100));\n"
      "  return NextResponse.json({{ items }});\n"
      "}}\n\n"
      "export async function POST(request: NextRequest) {{\n"
      "  const user = await requireUser(request);\n"
      "  const parsed = Create{0}Schema.safeParse(await request.json());\n"
      "  if (!parsed.success) {{\n"
      "    return NextResponse.json({{ error: parsed.error.flatten() }}, {{ "
      "status: 400 }});\n"
      "  }}\n"
      "  const created = await create{0}({{ ...parsed.data, owner: {{ id: "
      "user.id, email: user.email }} }});\n"
      "  return NextResponse.json(created, {{ status: 201 }});\n"
      "}}\n",
      r);
  s += helpers(rng, r, true);
  return s;
}

// Takes the data layer as a namespace, so its uses appear as member calls such as db.get5, where
// route_file binds the functions by name.
std::string item_route_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "import {{ NextResponse }} from 'next/server';\n"
      "import {{ Update{0}Schema }} from '@/lib/schemas/r{0}';\n"
      "import * as db from '@/lib/db';\n\n"
      "type Params = {{ params: {{ id: string }} }};\n\n"
      "export async function GET(_req: Request, {{ params }}: Params) {{\n"
      "  const item = await db.get{0}(params.id);\n"
      "  if (!item) return NextResponse.json({{ error: 'not found' }}, {{ "
      "status: 404 }});\n"
      "  return NextResponse.json(item);\n"
      "}}\n\n"
      "export async function PATCH(req: Request, {{ params }}: Params) {{\n"
      "  const body = Update{0}Schema.parse(await req.json());\n"
      "  return NextResponse.json({{ id: params.id, ...body }});\n"
      "}}\n\n"
      "export const DELETE = async (_req: Request, {{ params }}: Params) => "
      "{{\n"
      "  await db.remove{0}(params.id);\n"
      "  return new NextResponse(null, {{ status: 204 }});\n"
      "}};\n",
      r);
  s += helpers(rng, r, true);
  return s;
}

// kind goes into both the function name and the heading: Card with r = 3 gives function Card3 and
// the heading "Card 3". The schema file is imported twice, by alias for the type and by relative
// path for the function, so two spellings have to resolve to one module.
std::string component_file(Lcg& rng, int r, const char* kind) {
  std::string s = fmt::format(
      "'use client';\n"
      "import {{ useState, useEffect }} from 'react';\n"
      "import type {{ Resource{0} }} from '@/lib/schemas/r{0}';\n"
      "import {{ format{0}x0 }} from '../../lib/schemas/r{0}';\n"
      "import {{ useR{0} }} from '@/hooks/useR{0}';\n\n"
      "type Props = {{ items: Resource{0}[]; onSelect?: (id: string) => void "
      "}};\n\n"
      "export default function {1}{0}({{ items, onSelect }}: Props) {{\n"
      "  const [open, setOpen] = useState(false);\n"
      "  const {{ data, loading }} = useR{0}();\n"
      "  useEffect(() => {{ if (!loading) setOpen(data.length > 0); }}, "
      "[data, loading]);\n"
      "  return (\n"
      "    <section className=\"panel\" aria-expanded={{open}}>\n"
      "      <h2>{1} {0}</h2>\n"
      "      {{items.length === 0 ? <p>No items</p> : null}}\n"
      "      <ul>\n"
      "        {{items.map((item) => (\n"
      "          <li key={{item.id}} onClick={{() => onSelect?.(item.id)}}>\n"
      "            <span>{{item.name}}</span> <small>{{format{0}x0(item)."
      "label}}</small>\n"
      "          </li>\n"
      "        ))}}\n"
      "      </ul>\n"
      "    </section>\n"
      "  );\n"
      "}}\n",
      r, kind);
  s += helpers(rng, r, true);
  return s;
}

// The components read data and loading from this hook's result. The fetched URL follows the
// route's directory under src/app/api, and json.items is the field that the GET in route_file
// returns. The live flag stops a late response from setting state after unmount.
std::string hook_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "import {{ useEffect, useState }} from 'react';\n"
      "import type {{ Resource{0} }} from '../lib/schemas/r{0}';\n\n"
      "export function useR{0}() {{\n"
      "  const [data, setData] = useState<Resource{0}[]>([]);\n"
      "  const [loading, setLoading] = useState(true);\n"
      "  useEffect(() => {{\n"
      "    let live = true;\n"
      "    fetch('/api/r{0}?take=20')\n"
      "      .then((res) => res.json())\n"
      "      .then((json) => {{ if (live) setData(json.items); }})\n"
      "      .finally(() => live && setLoading(false));\n"
      "    return () => {{ live = false; }};\n"
      "  }}, []);\n"
      "  return {{ data, loading }};\n"
      "}}\n",
      r);
  s += helpers(rng, r, true);
  return s;
}

// Builds both the legacy and the utils file of a unit. Each call makes its own helper draw, so the
// two can differ in length.
std::string util_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "'use strict';\n"
      "const path = require('path');\n"
      "const {{ format{0}x0 }} = require('../lib/legacy/r{0}');\n\n"
      "function slug{0}(text) {{\n"
      "  return String(text).toLowerCase().replace(/[^a-z0-9]+/g, "
      "'-').replace(/^-|-$/g, '');\n"
      "}}\n\n"
      "module.exports = {{ slug{0}, base: path.join(__dirname, 'r{0}'), "
      "format{0}x0 }};\n",
      r);
  // Passing false leaves out the type annotations, which are not valid syntax in a .js file.
  s += helpers(rng, r, false);
  return s;
}

// Takes slug{r} from the utils file of the same unit, which links the server half of the tree to
// src. From server/routes, two steps up is the root of the tree.
std::string express_file(Lcg& rng, int r) {
  std::string s = fmt::format(
      "const express = require('express');\n"
      "const {{ slug{0} }} = require('../../src/utils/r{0}');\n"
      "const validate = require('../middleware/validate');\n\n"
      "const router = express.Router();\n\n"
      "router.get('/r{0}', async (req, res) => {{\n"
      "  res.json({{ items: [], slug: slug{0}(req.query.q || '') }});\n"
      "}});\n\n"
      "router.post('/r{0}', validate('r{0}'), async (req, res, next) => {{\n"
      "  try {{\n"
      "    res.status(201).json({{ ...req.body, id: Date.now().toString(36) "
      "}});\n"
      "  }} catch (err) {{\n"
      "    next(err);\n"
      "  }}\n"
      "}});\n\n"
      "router.delete('/r{0}/:id', (req, res) => res.sendStatus(204));\n\n"
      "module.exports = router;\n",
      r);
  s += helpers(rng, r, false);
  return s;
}

}  // namespace

// The root is not cleared first, so files of an earlier, larger tree stay unless the caller
// removes them.
void generate_tree(const fs::path& root, int files) {
  Lcg rng;
  // The division rounds down, and a count below 11 still gives one unit. For 3500 this makes 318
  // units, or 3498 files, plus the seven written outside the loop.
  const int units = files / 11 > 0 ? files / 11 : 1;  // 11 files each
  write(root / "package.json",
        "{\n  \"name\": \"bench-app\",\n  \"private\": true,\n"
        "  \"dependencies\": {\"next\": \"14.2.0\", \"react\": \"18.3.0\", "
        "\"express\": \"4.19.0\", \"zod\": \"3.23.0\"}\n}\n");
  // TypeScript accepts the comment and the trailing commas, but strict JSON does not, so reading
  // this file takes a tolerant parser. The paths entry is what turns @/lib/db into src/lib/db.
  write(root / "tsconfig.json",
        "{\n  // generated\n  \"compilerOptions\": {\n    \"baseUrl\": \".\",\n"
        "    \"paths\": { \"@/*\": [\"src/*\"] },\n    \"jsx\": \"preserve\",\n"
        "  },\n}\n");
  write(root / "src/lib/prisma.ts",
        "import { PrismaClient } from '@prisma/client';\n"
        "export const prisma = new PrismaClient();\n");
  write(root / "src/lib/auth.ts",
        "export async function requireUser(req: Request) {\n"
        "  const token = req.headers.get('authorization') ?? '';\n"
        "  return { id: token.slice(7), email: 'user@example.com' };\n}\n");
  write(root / "server/middleware/validate.js",
        "module.exports = (name) => (req, res, next) => { if (!req.body) "
        "return res.status(400).end(); next(); };\n");
  // Both strings gain one line per unit and are written after the loop, once they name every unit.
  std::string barrel;
  std::string app =
      "const express = require('express');\nconst app = express();\n"
      "app.use(express.json());\n";
  for (int r = 0; r < units; ++r) {
    const std::string n = std::to_string(r);
    // Only one argument of each write call draws from rng, so the unspecified evaluation order of
    // arguments cannot change the output.
    write(root / "src/lib/schemas" / ("r" + n + ".ts"), schema_file(rng, r));
    write(root / "src/lib/db" / ("r" + n + ".ts"), db_file(rng, r));
    write(root / "src/lib/legacy" / ("r" + n + ".js"), util_file(rng, r));
    write(root / "src/app/api" / ("r" + n) / "route.ts", route_file(rng, r));
    // The brackets mark a Next.js dynamic segment, whose value reaches the handlers as params.id.
    write(root / "src/app/api" / ("r" + n) / "[id]" / "route.ts",
          item_route_file(rng, r));
    write(root / "src/components" / ("r" + n) / "List.tsx",
          component_file(rng, r, "List"));
    write(root / "src/components" / ("r" + n) / "Card.tsx",
          component_file(rng, r, "Card"));
    // The components are default exports named List{r} and Card{r}; this barrel gives them the
    // same plain names in every unit.
    write(root / "src/components" / ("r" + n) / "index.ts",
          "export { default as List } from './List';\n"
          "export { default as Card } from './Card';\n");
    write(root / "src/hooks" / ("useR" + n + ".ts"), hook_file(rng, r));
    write(root / "src/utils" / ("r" + n + ".js"), util_file(rng, r));
    write(root / "server/routes" / ("r" + n + ".js"), express_file(rng, r));
    barrel += "export * from './r" + n + "';\n";
    app += "app.use('/v1', require('./routes/r" + n + "'));\n";
  }
  write(root / "src/lib/db/index.ts", barrel);
  app += "app.listen(3000);\n";
  write(root / "server/app.js", app);
}
