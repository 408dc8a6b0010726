// Compiles nothing: it carries the precompiled GoogleTest header the test
// programs reuse (RAILVANE_PCH).
