import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, openPage, requireBuilt, screenshot, startGateway, startHost } from "./support";

const WAIT = { timeout: 15_000 };

beforeAll(() => requireBuilt());
afterEach(() => cleanup());

describe("transparency and title bar in the page", () => {
  it("keeps the transparency across a reload and warns above 40", async () => {
    const gw = await startGateway({ noAuth: true });
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);
    await page.locator('[data-dev="1"]').waitFor(WAIT);
    const root = page.locator("html");

    // A first start is fully opaque.
    await expect(root.getAttribute("data-glass")).resolves.toBe("0");
    const button = page.locator("button.glass-btn");
    await expect(button.getAttribute("title")).resolves.toBe("透明度 0%");
    await button.click();
    const pop = page.getByRole("dialog", { name: "窗口透明度" });
    await pop.waitFor(WAIT);
    await expect(button.getAttribute("aria-expanded")).resolves.toBe("true");
    await expect(page.getByRole("slider", { name: "透明度" }).evaluate((el) => el === document.activeElement)).resolves.toBe(true);

    await pop.getByRole("button", { name: "最透" }).click();
    await expect(root.getAttribute("data-glass")).resolves.toBe("100");
    await expect(root.getAttribute("data-glass-clear")).resolves.toBe("1");
    await expect(page.locator("aside.sidebar").evaluate((el) => getComputedStyle(el).backgroundColor)).resolves.toBe("rgba(250, 250, 251, 0)");
    await expect(pop.evaluate((el) => getComputedStyle(el).backgroundColor)).resolves.toBe("rgba(255, 255, 255, 0.98)");
    await screenshot(page, "glass-100");

    await page.getByRole("slider", { name: "透明度" }).fill("40");
    await expect(pop.getByRole("status").count()).resolves.toBe(0);
    await expect(root.getAttribute("data-glass-clear")).resolves.toBeNull();
    await page.getByRole("slider", { name: "透明度" }).fill("41");
    await expect(pop.getByRole("status").innerText()).resolves.toBe(
      "超过 40%：背后是深色或文字很多的窗口时，文字会难认（拉过一半后自动加浅色描边）。",
    );
    // Pressing inside keeps it open; Escape closes it and gives the focus back to the button.
    await pop.locator(".glass-hint").click();
    await expect(pop.isVisible()).resolves.toBe(true);
    await page.keyboard.press("Escape");
    await expect(pop.count()).resolves.toBe(0);
    await expect(button.evaluate((el) => el === document.activeElement)).resolves.toBe(true);

    // A press outside closes it.
    await button.click();
    await pop.waitFor(WAIT);
    await page.locator(".brand").click();
    await expect(pop.count()).resolves.toBe(0);

    await page.reload();
    await page.locator('[data-dev="1"]').waitFor(WAIT);
    await expect(root.getAttribute("data-glass")).resolves.toBe("41");
    await expect(button.getAttribute("title")).resolves.toBe("透明度 41%");
    await expect(page.evaluate(() => localStorage.getItem("ui.glass.v1"))).resolves.toBe("41");
    await expect(root.evaluate((el) => getComputedStyle(el).getPropertyValue("--k").trim())).resolves.toBe("0.72");
  });

  it("follows the window's maximised state in the middle button", async () => {
    const gw = await startGateway({ noAuth: true });
    const host = await startHost(gw.url);
    const { page } = await openPage(host.url);
    await page.locator('[data-dev="1"]').waitFor(WAIT);
    const max = page.locator('[data-win="max"]');
    await expect(max.getAttribute("aria-label")).resolves.toBe("最大化");
    await max.click();
    await page.locator('[data-win="max"][aria-label="向下还原"]').waitFor(WAIT);
    await expect(max.getAttribute("title")).resolves.toBe("向下还原");
    await expect(max.locator("path").getAttribute("d")).resolves.toBe("M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z");
    // A double press on the bar toggles it back; a press on a button never starts a drag.
    await page.locator(".titlebar-title").dblclick();
    await page.locator('[data-win="max"][aria-label="最大化"]').waitFor(WAIT);
    await page.locator('[data-win="min"]').click();
    await host.proc.waitFor(/^e2e-host: window minimize$/);
    // Only the first press of the double press moved the window; the button presses did not.
    const drag = /^e2e-host: window startDragging$/;
    expect(host.proc.count(drag)).toBe(1);
    await page.locator(".titlebar-title").click();
    await host.proc.waitForCount(drag, 2);
    await screenshot(page, "titlebar");
  });
});
