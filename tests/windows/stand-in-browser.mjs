#!/usr/bin/env node
// A stand-in for the browser velmo-kalvo.exe starts (VELMO_KALVO_BROWSER), run by Wine as a Unix
// program: it records its arguments, loads the --app address in Debian's Chromium, checks that
// the host answers while the page lives, then closes the page while an upload is still being
// sent (slowly, from here) and exits once the upload is answered. Each step is written, with its
// time, to the file STAND_IN_RECORD names.
import { writeFileSync } from "node:fs";
import http from "node:http";
import { appAddress, launch, note, record } from "./stand-in.mjs";

writeFileSync(record, "");
for (const arg of process.argv.slice(2)) note("arg", arg);

const url = new URL(appAddress());
const uploadSeconds = Number(process.env.STAND_IN_UPLOAD_SECONDS || 12);

const browser = await launch();
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url.href);
  await page
    .locator("nav button[data-tab]")
    .first()
    .waitFor({ timeout: 30_000 });
  note("loaded");
  // Longer than the silence that ends the host: only the heartbeats keep it; then the host is
  // asked something the page would ask.
  await page.waitForTimeout(
    Number(process.env.STAND_IN_PAGE_SECONDS || 12) * 1000,
  );
  const status = await page.evaluate(
    async () => (await fetch("/api/host")).status,
  );
  note("host", String(status));
  const cookie = (await context.cookies())
    .map((c) => `${c.name}=${c.value}`)
    .join("; ");

  // The upload starts, then the page goes away while it is still being sent.
  const answered = new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: url.hostname,
        port: url.port,
        path: "/api/upload",
        method: "POST",
        headers: {
          Cookie: cookie,
          Origin: url.origin,
          "X-File-Name": "lento.xlsx",
          "Content-Length": String(uploadSeconds),
        },
      },
      (response) => {
        response.resume();
        response.on("end", () => resolve(response.statusCode));
      },
    );
    request.on("error", reject);
    request.flushHeaders(); // the head now, not with the first byte of the body
    let sent = 0;
    const timer = setInterval(() => {
      request.write("x");
      if (++sent === uploadSeconds) {
        clearInterval(timer);
        request.end();
      }
    }, 1000);
  });
  await page.waitForTimeout(2000);
  await context.close();
  note("page-closed");
  note("upload-answered", String(await answered));
} catch (error) {
  note("error", String(error).replace(/\s+/g, " "));
} finally {
  await browser.close();
}
