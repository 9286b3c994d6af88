#!/usr/bin/env node
// A stand-in for the browser velmo-kalvo.exe starts, for the workbooks it is given: it records
// each start (a second start of the application must start none), loads the --app address in
// Debian's Chromium, and waits until the page shows each workbook of STAND_IN_OPEN (file names,
// comma-separated, in order) on the SECClasS page, recording each; then it closes the page.
import { appAddress, launch, note } from "./stand-in.mjs";

note("start");
const browser = await launch();
let page;
try {
  // Portuguese, where the SECClasS page is offered.
  page = await (await browser.newContext({ locale: "pt-PT" })).newPage();
  page.on("pageerror", (error) => note("page-error", String(error)));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning")
      note("console", message.text().replace(/\s+/g, " "));
  });
  await page.goto(appAddress());
  for (const name of (process.env.STAND_IN_OPEN || "").split(",")) {
    await page
      .locator('nav button[data-tab="secclass"][aria-pressed="true"]')
      .waitFor({ timeout: Number(process.env.STAND_IN_WAIT_MS || 60_000) });
    await page
      .getByText(name, { exact: true })
      .first()
      .waitFor({ timeout: 60_000 });
    note("opened", name);
  }
} catch (error) {
  note("error", String(error).replace(/\s+/g, " "));
  if (process.env.STAND_IN_SCREENSHOT)
    await page?.screenshot({ path: process.env.STAND_IN_SCREENSHOT });
} finally {
  await browser.close();
}
