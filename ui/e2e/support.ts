// Processes and browser of one end-to-end test: the development gateway, the test host with the
// real backend, and a fresh Chromium profile. Everything started here is ended by `cleanup()`.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
export const OUT_DIR = join(repo, "out", "e2e");

const HOST_EXE = process.env.ORV_E2E_HOST ?? join(repo, "build/tests/e2e_host/orvanta-e2e-host");
const DEVGW_EXE = process.env.ORV_DEVGW ?? join(repo, "build/devgw/orvanta-devgw");
const DIST = process.env.ORV_UI_DIST ?? join(repo, "ui/dist");

const START_DEADLINE_MS = 15_000;

const cleanups: Array<() => Promise<void> | void> = [];

export async function cleanup(): Promise<void> {
  for (const step of cleanups.splice(0).reverse()) {
    try {
      await step();
    } catch {
      /* the next step still runs */
    }
  }
}

export function requireBuilt(): void {
  for (const [what, path] of [
    ["test host", HOST_EXE],
    ["development gateway", DEVGW_EXE],
    ["built page", join(DIST, "index.html")],
    ["chromium", "/usr/bin/chromium"],
  ]) {
    if (!existsSync(path)) throw new Error(`${what} not found at ${path}`);
  }
}

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const address = s.address();
      const port = typeof address === "object" && address ? address.port : 0;
      s.close(() => ok(port));
    });
  });
}

// A loopback port that accepts connections and never answers: a gateway that hangs.
export async function silentPort(): Promise<number> {
  const sockets = new Set<import("node:net").Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => {});
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  cleanups.push(
    () =>
      new Promise<void>((done) => {
        for (const s of sockets) s.destroy();
        server.close(() => done());
      }),
  );
  const address = server.address();
  return typeof address === "object" && address ? address.port : 0;
}

// A child process whose output lines are kept, with a wait for a line that matches.
export class Proc {
  readonly lines: string[] = [];
  private waiters: Array<{ re: RegExp; from: number; ok(m: RegExpMatchArray): void }> = [];
  private exited: Promise<void>;

  constructor(
    readonly name: string,
    private readonly child: ChildProcess,
  ) {
    const onData = (chunk: Buffer) => {
      for (const line of chunk.toString("utf8").split("\n")) {
        if (line === "") continue;
        this.lines.push(line);
        this.wake();
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", onData);
    this.exited = new Promise((done) => child.once("exit", () => done()));
  }

  private wake(): void {
    for (const w of [...this.waiters]) {
      for (let i = w.from; i < this.lines.length; i += 1) {
        const m = this.lines[i].match(w.re);
        if (m) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.ok(m);
          break;
        }
      }
    }
  }

  // The first line from index `from` on that matches, within the deadline.
  waitFor(re: RegExp, from = 0, ms = START_DEADLINE_MS): Promise<RegExpMatchArray> {
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w.ok !== done);
        fail(new Error(`${this.name}: no line matching ${re} within ${ms} ms; output:\n${this.lines.join("\n")}`));
      }, ms);
      const done = (m: RegExpMatchArray) => {
        clearTimeout(timer);
        ok(m);
      };
      this.waiters.push({ re, from, ok: done });
      this.wake();
    });
  }

  // Waits until `n` lines in all match.
  async waitForCount(re: RegExp, n: number, ms = START_DEADLINE_MS): Promise<void> {
    let from = 0;
    for (let seen = 0; seen < n; seen += 1) {
      await this.waitFor(re, from, ms);
      from = this.lines.findIndex((l, i) => i >= from && re.test(l)) + 1;
    }
  }

  count(re: RegExp): number {
    return this.lines.filter((l) => re.test(l)).length;
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill("SIGTERM");
    await this.exited;
  }
}

// Without the gateway variables of whoever runs the tests; each test sets its own.
function cleanEnv(extra: Record<string, string>): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (!k.startsWith("GW_") && !/_proxy$/i.test(k)) env[k] = v;
  }
  return { ...env, ...extra };
}

export interface Gateway {
  proc: Proc;
  port: number;
  url: string;
  stop(): Promise<void>;
}

export async function startGateway(opts: { port?: number; noAuth?: boolean } = {}): Promise<Gateway> {
  const args = ["--port", String(opts.port ?? 0)];
  if (opts.noAuth) args.push("--no-auth");
  const proc = new Proc("devgw", spawn(DEVGW_EXE, args, { env: cleanEnv({}), stdio: ["ignore", "pipe", "pipe"] }));
  cleanups.push(() => proc.stop());
  const m = await proc.waitFor(/devgw listening on (http:\/\/127\.0\.0\.1:(\d+))/);
  return { proc, port: Number(m[2]), url: m[1], stop: () => proc.stop() };
}

export interface Host {
  proc: Proc;
  url: string;
  // A GET of a gateway path through the backend's REST helpers, as a command would make it.
  restProbe(path: string): Promise<{ ok: boolean; value?: unknown; error?: { code: string; reason: string; status: number } }>;
}

export async function startHost(gwUrl: string): Promise<Host> {
  const home = mkdtempSync(join(tmpdir(), "orv-e2e-home-"));
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  const child = spawn(HOST_EXE, ["--port", "0", "--dist", DIST], {
    env: cleanEnv({ GW_URL: gwUrl, HOME: home }),
    stdio: ["ignore", "pipe", "pipe"],
  });
  const proc = new Proc("e2e-host", child);
  cleanups.push(() => proc.stop());
  const m = await proc.waitFor(/e2e-host listening on (http:\/\/127\.0\.0\.1:\d+)/);
  const url = m[1];
  return {
    proc,
    url,
    restProbe: async (path) => {
      const res = await fetch(`${url}/e2e/rest`, { method: "POST", body: path });
      return (await res.json()) as never;
    },
  };
}

export interface Browser {
  context: BrowserContext;
  page: Page;
}

export async function openPage(url: string, opts: { fakeClock?: boolean } = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "orv-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1080, height: 680 },
    locale: "zh-CN",
  });
  cleanups.push(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  if (opts.fakeClock) await page.clock.install();
  await page.goto(url);
  return { context, page };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(OUT_DIR, { recursive: true });
  await page.screenshot({ path: join(OUT_DIR, `${name}.png`) });
}
