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
    // Rendering tests share the machine with the other suites under ctest; give them room.
    testTimeout: 30000,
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
