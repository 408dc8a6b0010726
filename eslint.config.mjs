// Lint rules for the viewer script (a classic browser script embedded in the
// HTML page) and its Node tests.
import js from "@eslint/js";

const browser = {
  document: "readonly", window: "readonly", URL: "readonly", Blob: "readonly",
  setTimeout: "readonly", console: "readonly", module: "readonly",
};
const node = {
  require: "readonly", module: "writable", process: "readonly", __dirname: "readonly",
  console: "readonly", globalThis: "readonly", setTimeout: "readonly",
};

export default [
  { ignores: ["node_modules/**", "build/**", "examples/**", "tests/fixtures/**"] },
  js.configs.recommended,
  {
    files: ["src/renderer/assets/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "script", globals: browser },
    rules: {
      strict: ["error", "function"],
      "no-var": "off",
      eqeqeq: "error",
      "no-implicit-globals": "error",
      "no-restricted-globals": ["error", "localStorage", "sessionStorage", "indexedDB",
        "fetch", "XMLHttpRequest", "WebSocket", "EventSource", "setInterval"],
      "no-restricted-syntax": ["error", {
        selector: "CallExpression[callee.name='setTimeout'][arguments.length!=2]",
        message: "Only zero-delay callbacks.",
      }, {
        selector: "CallExpression[callee.name='setTimeout'][arguments.1.value!=0]",
        message: "Only zero-delay callbacks.",
      }],
    },
  },
  {
    files: ["tests/renderer/viewer/**/*.js", "tests/renderer/browser/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "commonjs", globals: node },
  },
  {
    // Browser suites hand functions to the page, which run there.
    files: ["tests/renderer/browser/**/*.js"],
    languageOptions: {
      globals: { ...node, document: "readonly", PointerEvent: "readonly", MouseEvent: "readonly", Buffer: "readonly",
        performance: "readonly" },
    },
  },
];
