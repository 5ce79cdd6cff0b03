import { configure } from '@testing-library/react';

// The waits of findBy… and waitFor have no time limit of their own either (the largest delay a
// timer takes; see testTimeout in vite.config.ts).
configure({ asyncUtilTimeout: 2_147_483_647 });

// jsdom has no ResizeObserver; pages that measure their panes get one that never reports.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}
