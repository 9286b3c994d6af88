#!/usr/bin/env node
// The good release's install as a user makes it, for the Windows update test: the real page in
// Debian's Chromium at the address given (--app=URL), whose start-up check offers the update;
// the notice's "Atualizar e reiniciar" downloads, verifies and hands the MSI to the installer
// (the host's count of the download is recorded as the page reads it), and the page then asks
// the application to restart and closes its window. Each step goes to STAND_IN_RECORD.
import { appAddress, launch, note } from "./stand-in.mjs";

const browser = await launch();
try {
  // Edge starts its app window on the address itself, a window that script may close (one
  // entry in its history); a new page here starts on about:blank. So a first page takes the
  // session from the address and opens the application's window as a popup (which script may
  // close too). It stays: a page that leaves tells the host it has gone.
  const opener = await (await browser.newContext({ locale: "pt-PT" })).newPage();
  await opener.goto(appAddress());
  const [page] = await Promise.all([
    opener.waitForEvent("popup"),
    opener.evaluate(() => void window.open("/")),
  ]);
  page.on("console", (message) => {
    if (message.type() === "error")
      note("page-console", message.text().replace(/\s+/g, " "));
  });
  const notice = page.getByTestId("update-notice");
  await notice.getByText("Atualização disponível").waitFor({ timeout: 60_000 });
  note("page-notice", (await notice.innerText()).replace(/\s+/g, " "));
  const closed = new Promise((resolve) => page.once("close", resolve));
  await notice.getByRole("button", { name: "Atualizar e reiniciar" }).click();
  // The host's count of the download, as the page polls it, until it says finished.
  let progress = "";
  while (!progress.includes('"finished":true')) {
    progress = await page
      .evaluate(async () => (await fetch("/api/update-progress")).text())
      .catch(() => progress);
    if (page.isClosed()) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  note("page-progress", progress);
  await Promise.race([
    closed,
    new Promise((_, reject) =>
      setTimeout(() => reject(new Error("the window stayed open")), 60_000),
    ),
  ]);
  note("page-closed");
} catch (error) {
  note("page-error", String(error).replace(/\s+/g, " "));
} finally {
  await browser.close();
}
