import { defineConfig } from "vitest/config";

// The Chromium tests: the built page served by the test host, the real backend, the development
// gateway. One file at a time: each test starts its own processes and browser.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 30_000,
  },
});
