// What the stand-in browsers share: Debian's Chromium through the interface's playwright-core,
// the --app address velmo-kalvo.exe gave, and the record of each step, with its time, in the
// file STAND_IN_RECORD names.
import { appendFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
export const { chromium } = require("playwright-core");

export const record = process.env.STAND_IN_RECORD;
export const note = (step, detail = "") =>
  appendFileSync(record, `${Date.now()} ${step} ${detail}\n`);
export const appAddress = () =>
  process.argv.find((a) => a.startsWith("--app=")).slice("--app=".length);
export const launch = () =>
  chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
