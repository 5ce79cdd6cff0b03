import { defineConfig } from 'vitest/config';

// One page, one script, one style sheet: what the desktop shell embeds.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    // Rendering tests share the machine with the other suites under ctest, and a machine whose every
    // core is busy may take any time: no test or hook has a time limit of its own (ctest's limit on
    // the whole run ends one that hangs).
    testTimeout: 0,
    hookTimeout: 0,
    // *.test.ts are pure functions under Node; *.test.tsx render components in jsdom.
    projects: [
      { extends: true, test: { name: 'node', include: ['src/**/*.test.ts'], environment: 'node' } },
      {
        extends: true,
        test: { name: 'dom', include: ['src/**/*.test.tsx'], environment: 'jsdom', setupFiles: ['src/testing/domSetup.ts'] },
      },
    ],
  },
});
