1import { a } from "@app/lib/util";
import * as lib from "./lib";
import type { T } from "./lib/util.js";
export { b } from "./pkg";
export * from "./lib/index";
const c = require("./pkg"), { d: e } = require('./lib');
const f = (x: T): number => lib.a + x;
export async function g(req, res) { return res.json(await f(a)); }
