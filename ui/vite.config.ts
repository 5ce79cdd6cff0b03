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
    include: ['src/**/*.test.ts'],
  },
});
