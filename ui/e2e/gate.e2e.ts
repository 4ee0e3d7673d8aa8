import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cleanup, freePort, openPage, requireBuilt, screenshot, silentPort, startGateway, startHost } from "./support";

const WAIT = { timeout: 15_000 };

beforeAll(() => requireBuilt());
afterEach(() => cleanup());

async function logIn(page: Page, username: string, password: string) {
  await page.getByLabel("用户名").fill(username);
  await page.getByLabel("口令").fill(password);
  await page.getByRole("button", { name: "登录" }).click();
}

describe("login gate against the development gateway", () => {
  it("shows the main frame in development mode, with the warning box and no logout", async () => {
    const gw = await startGateway({ noAuth: true });
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);

    const account = page.locator('[data-dev="1"]');
    await account.waitFor(WAIT);
    await expect(account.getAttribute("role")).resolves.toBe("status");
    await expect(account.innerText()).resolves.toContain("网关未启用身份认证");
    await expect(account.innerText()).resolves.toContain("本机开发模式（GW_AUTH=0）：只在本机可用，不要对外提供服务");
    await expect(page.getByRole("button", { name: "退出" }).count()).resolves.toBe(0);
    await expect(page.locator('[data-titlebar="1"]').count()).resolves.toBe(1);
    await screenshot(page, "gate-dev");

    // The four tabs: the current one is marked, the others' panes are hidden but stay.
    const review = page.getByRole("button", { name: "面试记录" });
    await review.click();
    await expect(review.getAttribute("class")).resolves.toBe("nav-item on");
    await expect(review.getAttribute("aria-current")).resolves.toBe("page");
    await expect(page.locator('[data-tab="live"]').getAttribute("aria-current")).resolves.toBeNull();
    await expect(page.locator("section.pane").count()).resolves.toBe(4);
    await expect(page.locator('section[data-pane="review"]').isVisible()).resolves.toBe(true);
    await expect(page.locator('section[data-pane="live"]').isHidden()).resolves.toBe(true);

    // The version box without any version.
    await expect(page.getByRole("group", { name: "当前简历版本" }).innerText()).resolves.toMatch(/未打开版本[\s\S]*未选版本/);

    // The narrow layout starts at 900 px.
    const sidebarWidth = () => page.locator("aside.sidebar").evaluate((el) => el.getBoundingClientRect().width);
    await page.setViewportSize({ width: 900, height: 680 });
    await expect(sidebarWidth()).resolves.toBe(60);
    await expect(page.locator(".nav-text").first().isHidden()).resolves.toBe(true);
    await page.setViewportSize({ width: 901, height: 680 });
    await expect(sidebarWidth()).resolves.toBe(232);
  });

  it("logs in after a wrong password, with the fixed sentence, the user name and the expiry", async () => {
    const gw = await startGateway();
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);

    const form = page.getByRole("form", { name: "登录" });
    await form.waitFor(WAIT);
    await expect(page.getByLabel("用户名").evaluate((el) => el === document.activeElement)).resolves.toBe(true);
    const submit = page.getByRole("button", { name: "登录" });
    await expect(submit.isDisabled()).resolves.toBe(true);
    // A disabled primary button keeps white text on its pale blue.
    await expect(submit.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color])).resolves.toEqual([
      "rgb(157, 186, 245)",
      "rgb(255, 255, 255)",
    ]);
    await screenshot(page, "gate-login");

    await page.getByLabel("用户名").fill("   ");
    await page.getByLabel("口令").fill("x");
    await expect(submit.isDisabled()).resolves.toBe(true);

    await page.getByLabel("用户名").fill("  demo ");
    await page.getByLabel("口令").fill("wrong");
    await page.getByLabel("口令").press("Enter");
    await page.getByLabel("口令").press("Enter").catch(() => {});
    const error = page.getByRole("alert");
    await error.waitFor(WAIT);
    await expect(error.innerText()).resolves.toBe("用户名或口令不对。");
    await expect(page.getByLabel("口令").inputValue()).resolves.toBe("");
    await expect(page.getByLabel("用户名").inputValue()).resolves.toBe("  demo ");
    expect(host.proc.count(/^e2e-host: invoke auth_login$/)).toBe(1);
    await screenshot(page, "login-wrong-password");

    // Two submits in one go still send one request.
    await page.getByLabel("口令").fill("demo123");
    await form.evaluate((f: HTMLFormElement) => {
      f.requestSubmit();
      f.requestSubmit();
    });
    const account = page.locator('[data-user="demo"]');
    await account.waitFor(WAIT);
    expect(host.proc.count(/^e2e-host: invoke auth_login$/)).toBe(2);
    await expect(account.innerText()).resolves.toMatch(/已登录\s+demo\s+登录约 7 小时 5\d 分后过期/);
    await expect(page.getByRole("button", { name: "退出" }).getAttribute("title")).resolves.toBe("退出登录");
    await screenshot(page, "gate-signed-in");
  });

  it("goes back to the login screen with its notice when the backend meets a 401", async () => {
    const gw = await startGateway();
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);
    await page.getByRole("form", { name: "登录" }).waitFor(WAIT);
    await logIn(page, "demo", "demo123");
    await page.locator('[data-user="demo"]').waitFor(WAIT);

    // A restarted gateway has forgotten every login: the stored token now meets a 401.
    await gw.stop();
    await startGateway({ port: gw.port });
    const probe = await host.restProbe("/v1/quota/me");
    expect(probe.ok).toBe(false);
    expect(probe.error?.code).toBe("auth_required");

    const notice = page.getByRole("status");
    await page.getByRole("form", { name: "登录" }).waitFor(WAIT);
    await expect(notice.innerText()).resolves.toBe("请先登录。");
    await expect(page.locator("[data-user]").count()).resolves.toBe(0);
    await screenshot(page, "gate-auth-lost");
  });

  it("waits with 正在连接网关… while the gateway has not answered", async () => {
    const port = await silentPort();
    const host = await startHost(`http://127.0.0.1:${port}`);
    const { page } = await openPage(host.url);
    const waiting = page.locator('[data-gate="checking"]');
    await waiting.waitFor(WAIT);
    await host.proc.waitFor(/^e2e-host: invoke auth_status$/);
    await expect(waiting.innerText()).resolves.toBe("正在连接网关…");
    await expect(page.locator('[data-titlebar="1"]').isVisible()).resolves.toBe(true);
    await screenshot(page, "gate-checking");
  });

  it("shows an unknown login while the gateway is down and the login screen once it is up", async () => {
    const port = await freePort();
    const host = await startHost(`http://127.0.0.1:${port}`);
    const { page } = await openPage(host.url);

    const account = page.locator('[data-unknown="1"]');
    await account.waitFor(WAIT);
    await expect(account.innerText()).resolves.toContain("登录状态未知");
    await expect(account.innerText()).resolves.toContain(`连不上网关 http://127.0.0.1:${port}`);
    await expect(page.getByRole("button", { name: "重试" }).getAttribute("title")).resolves.toBe("重新检查网关");
    await screenshot(page, "gate-unreachable");

    await startGateway({ port });
    // No click: the 3 s re-check finds the gateway.
    await page.getByRole("form", { name: "登录" }).waitFor({ timeout: 10_000 });
  });

  it("refuses an insecure gateway address and checks again only on 重试", async () => {
    const host = await startHost("http://gw.example.test:8000");
    const { page } = await openPage(host.url, { fakeClock: true });

    const card = page.locator('[role="alert"][data-code="insecure_gateway"]');
    await card.waitFor(WAIT);
    await expect(card.innerText()).resolves.toContain("无法安全连接网关");
    await expect(card.innerText()).resolves.toContain("不是本机地址，却配置成了明文 http://");
    await screenshot(page, "gate-blocked");

    // Ten seconds of page time pass without a check; then one click checks once. Replies and
    // requests keep their order, so a timer's check would show up before the click's.
    await page.clock.runFor(10_000);
    await page.getByRole("button", { name: "重试" }).click();
    const check = /^e2e-host: invoke auth_status$/;
    await host.proc.waitForCount(check, 2);
    expect(host.proc.count(check)).toBe(2);
  });

  it("logs out to the login screen with 已退出登录。", async () => {
    const gw = await startGateway();
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);
    await page.getByRole("form", { name: "登录" }).waitFor(WAIT);
    await logIn(page, "demo", "demo123");
    await page.locator('[data-user="demo"]').waitFor(WAIT);

    const from = host.proc.lines.length;
    await page.getByRole("button", { name: "退出" }).click();
    await page.getByRole("form", { name: "登录" }).waitFor(WAIT);
    await expect(page.getByRole("status").innerText()).resolves.toBe("已退出登录。");
    const order = host.proc.lines.slice(from).filter((l) => /invoke (gw_disconnect|auth_logout)$/.test(l));
    // The lost login ends a live session once more on its own; it fails quietly without one.
    expect(order).toEqual(["e2e-host: invoke gw_disconnect", "e2e-host: invoke auth_logout", "e2e-host: invoke gw_disconnect"]);
    await screenshot(page, "gate-logged-out");

    // The notice stays through a failed attempt and goes with the next login.
    await logIn(page, "demo", "nope");
    await page.getByRole("alert").waitFor(WAIT);
    await expect(page.getByRole("status").innerText()).resolves.toBe("已退出登录。");
    await logIn(page, "demo", "demo123");
    await page.locator('[data-user="demo"]').waitFor(WAIT);
    await expect(page.getByRole("button", { name: "实时辅助" }).getAttribute("aria-current")).resolves.toBe("page");
  });
});
