import { readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import preact from "@preact/preset-vite";
import { defineConfig, type Plugin } from "vitest/config";

// The desktop embeds exactly three files; anything else in dist would never be served.
const EXPECTED = [/^index\.html$/, /^assets\/index-[A-Za-z0-9_-]+\.js$/, /^assets\/index-[A-Za-z0-9_-]+\.css$/];

function listFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...listFiles(full));
    else out.push(full);
  }
  return out;
}

function checkDistLayout(): Plugin {
  let outDir = "";
  return {
    name: "orvanta-check-dist-layout",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const files = listFiles(outDir).map((f) => relative(outDir, f).split("\\").join("/")).sort();
      const unmatched = files.filter((f) => !EXPECTED.some((re) => re.test(f)));
      const missing = EXPECTED.filter((re) => files.filter((f) => re.test(f)).length !== 1);
      if (unmatched.length > 0 || missing.length > 0) {
        throw new Error(
          `dist must hold exactly index.html, one assets/index-*.js and one assets/index-*.css; found: ${files.join(", ")}`,
        );
      }
    },
  };
}

export default defineConfig({
  plugins: [preact(), checkDistLayout()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    // Images and fonts go inline so no extra asset file appears next to the script.
    assetsInlineLimit: 100_000_000,
    sourcemap: false,
    rolldownOptions: {
      output: {
        // The single stylesheet is named after the entry, like the script.
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "scripts/**/*.test.ts"],
  },
});
