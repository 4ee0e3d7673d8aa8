// The main frame's own state, fresh whenever the frame is built: the current tab, the request to
// open an interview record, and what the resume page last reported for the version box.

export type Tab = "live" | "review" | "resume" | "jobchat";

export const TABS: ReadonlyArray<{ tab: Tab; text: string; tooltip: string; icon: string }> = [
  {
    tab: "live",
    text: "实时辅助",
    tooltip: "实时辅助",
    icon: "M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM19 11a7 7 0 0 1-14 0M12 18v3M8 21h8",
  },
  { tab: "review", text: "面试记录", tooltip: "面试记录（复盘）", icon: "M3 12a9 9 0 1 0 3-6.7L3 8M3 3v5h5M12 7v5l3 3" },
  {
    tab: "resume",
    text: "简历优化",
    tooltip: "简历优化",
    icon: "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5M9 13h6M9 17h6",
  },
  {
    tab: "jobchat",
    text: "求职沟通",
    tooltip: "求职沟通（给 HR 的打招呼语与回复）",
    icon: "M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2zM8 9h8M8 13h5",
  },
];

// The version the resume page has open, as it reports it (the frame reads `opt` and `label`).
export interface ResumeCurrent {
  kind?: unknown;
  opt: unknown;
  label: unknown;
}

export interface OpenRecordRequest {
  id: unknown;
  n: number;
}

export interface FrameState {
  tab: Tab;
  openReq: OpenRecordRequest | null;
  resumePage: unknown;
  resumeCurrent: ResumeCurrent | null;
}

export function initialFrame(): FrameState {
  return { tab: "live", openReq: null, resumePage: "versions", resumeCurrent: null };
}

export function showTab(s: FrameState, tab: Tab): FrameState {
  return { ...s, tab };
}

// From the live view: go to the records; with an id, ask for it with a fresh counter so that the
// same record can be asked for twice.
export function reviewRecord(s: FrameState, id: unknown): FrameState {
  const next = { ...s, tab: "review" as const };
  if (id === null || id === undefined) return next;
  return { ...next, openReq: { id, n: (s.openReq?.n ?? 0) + 1 } };
}

export function resumeReport(s: FrameState, report: { page: unknown; current: ResumeCurrent | null }): FrameState {
  return { ...s, resumePage: report.page, resumeCurrent: report.current ?? null };
}
