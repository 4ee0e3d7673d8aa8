// The resume version chosen for live assistance: one slot in memory shared by the views, and the
// line that compares the choice with the profile the gateway reports it loaded.

import { isRecord, textOf } from "./text";

export interface LiveVersionSelection {
  readonly opt_id: number;
  readonly version_id: unknown;
  readonly jd_sha256: unknown;
  readonly text_sha256: unknown;
  readonly label: string;
  readonly created_at: unknown;
  readonly placeholders: number;
  readonly title?: string;
}

export type LiveVersionListener = (selection: LiveVersionSelection | null) => void;

let stored: LiveVersionSelection | null = null;
const listeners = new Set<LiveVersionListener>();

export function setLiveVersion(selection: LiveVersionSelection | null): void {
  stored = selection;
  for (const listener of [...listeners]) listener(selection);
}

export function getLiveVersion(): LiveVersionSelection | null {
  return stored;
}

export function subscribeLiveVersion(listener: LiveVersionListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function versionLabel(selection: LiveVersionSelection): string {
  return selection.title ? `「${selection.title}」` : `版本 #${selection.opt_id}`;
}

export const versionPickHint =
  "去「简历优化」→ 第 1 步打开一个已保存的版本 → 第 3 步「用此版本开始实时辅助」，再点开始辅助。";

export type VersionTone = "idle" | "ok" | "warn" | "bad";

export interface VersionSummary {
  readonly tone: VersionTone;
  readonly label: string;
  readonly bank: string;
  readonly hint?: string;
}

type Profile = Readonly<Record<string, unknown>>;

// A bank that is not an object (null, or a key the gateway left out) means no bank search.
function bankText(profile: Profile): string {
  const bank = profile.bank;
  if (!isRecord(bank)) return "不检索题库：" + textOf(profile.bank_note);
  if (bank.source === "version") {
    const usable = bank.usable_answers === undefined || bank.usable_answers === null ? "?" : textOf(bank.usable_answers);
    return `题库 #${textOf(bank.bank_id)}（仅本版本，${usable} 条可直出）`;
  }
  return `网关默认题库 #${textOf(bank.bank_id)}（与任何简历版本无关）`;
}

export function versionSummary(selection: LiveVersionSelection | null, profile: Profile | null): VersionSummary {
  if (!profile) {
    return selection
      ? { tone: "idle", label: "已选" + versionLabel(selection), bank: "—", hint: "开始辅助后由网关确认实际装载的是哪一版" }
      : { tone: "idle", label: "未选择简历版本", bank: "—", hint: versionPickHint };
  }
  const bank = bankText(profile);
  if (profile.kind === "none") {
    return selection
      ? {
          tone: "bad",
          label: `已选版本 #${selection.opt_id}，但网关没有装载任何版本`,
          bank,
          hint: "结束辅助后重新开始；若仍如此，网关可能是旧版本。",
        }
      : { tone: "warn", label: "未带入简历版本：回答不含你的简历与 JD", bank, hint: versionPickHint };
  }
  const loaded = textOf(profile.opt_id);
  if (
    !selection ||
    profile.opt_id !== selection.opt_id ||
    profile.version_id !== selection.version_id ||
    profile.jd_sha256 !== selection.jd_sha256
  ) {
    const chosen = selection ? ` #${selection.opt_id}` : "（未选）";
    return { tone: "bad", label: `网关装载的是版本 #${loaded}，与所选${chosen}不一致`, bank, hint: "结束辅助，重新选择版本后再开始。" };
  }
  const which = selection.title ? `${versionLabel(selection)}（版本 #${loaded}）` : `版本 #${loaded}`;
  const label = `已带入${which}（简历 ${textOf(profile.resume_chars)} 字 + JD ${textOf(profile.jd_chars)} 字）`;
  const removed = profile.placeholders_removed;
  if (typeof removed === "number" && removed > 0) {
    return {
      tone: "ok",
      label,
      bank,
      hint: `导出正文还有 ${removed} 处【待补充】：实时回答不会使用它们（不当作你的经历），面试前请在简历里补全或删除。`,
    };
  }
  return { tone: "ok", label, bank };
}
