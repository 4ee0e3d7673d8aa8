// Fails when any UI source builds markup from strings. Gateway text and user input reach the page
// only as text nodes and attribute values; these are the ways around that.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const FORBIDDEN = [
  { name: "innerHTML", re: /\binnerHTML\b/ },
  { name: "outerHTML", re: /\bouterHTML\b/ },
  { name: "insertAdjacentHTML", re: /\binsertAdjacentHTML\b/ },
  { name: "dangerouslySetInnerHTML", re: /\bdangerouslySetInnerHTML\b/ },
  { name: "document.write", re: /\bdocument\s*\.\s*write(?:ln)?\b/ },
  { name: "createContextualFragment", re: /\bcreateContextualFragment\b/ },
  { name: "parseFromString", re: /\bparseFromString\b/ },
  { name: "setHTMLUnsafe", re: /\bsetHTMLUnsafe\b/ },
  { name: "srcdoc", re: /\bsrcdoc\b/i },
];

// [{ line, name }] for one file's text.
export function findViolations(text) {
  const out = [];
  text.split("\n").forEach((line, i) => {
    for (const f of FORBIDDEN) if (f.re.test(line)) out.push({ line: i + 1, name: f.name });
  });
  return out;
}

const SOURCE = /\.(?:ts|tsx|js|jsx|mjs|html)$/;

function walk(path, files) {
  if (statSync(path).isDirectory()) {
    for (const name of readdirSync(path)) if (name !== "node_modules") walk(join(path, name), files);
  } else if (SOURCE.test(path)) {
    files.push(path);
  }
  return files;
}

function main() {
  const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
  const roots = ["src", "e2e", "index.html"].map((p) => join(ui, p)).filter((p) => {
    try {
      statSync(p);
      return true;
    } catch {
      return false;
    }
  });
  const problems = [];
  for (const root of roots) {
    for (const file of walk(root, [])) {
      for (const v of findViolations(readFileSync(file, "utf8"))) {
        problems.push(`${relative(ui, file)}:${v.line}: ${v.name} builds markup from a string; render text instead`);
      }
    }
  }
  if (problems.length > 0) {
    console.error(problems.join("\n"));
    process.exit(1);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
