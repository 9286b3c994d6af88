import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The start document lives in static/ beside the files copied as they are (static/public), so
// dist/ gets index.html, splash.js, config.json and the icons at its root.
export default defineConfig({
  root: here('./static'),
  publicDir: here('./static/public'),
  plugins: [tailwindcss(), svelte({ configFile: false })],
  resolve: {
    alias: { $lib: here('./src/lib') },
    // Unit tests mount components in jsdom: Svelte's browser build, not its server one.
    ...(process.env.VITEST ? { conditions: ['browser'] } : {}),
  },
  server: { fs: { allow: [here('.')] } },
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    root: here('.'),
    include: ['tests/unit/**/*.test.ts'],
    environment: 'jsdom',
  },
});
