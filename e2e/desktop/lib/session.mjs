// One WebDriver session on a fresh velmo-kalvo, closed (and the driver stopped) afterwards.
import { appBinary } from './app.mjs';
import { Driver, Session } from './webdriver.mjs';

export async function withApp(args, env, body) {
  const driver = await Driver.start({ env: { ...process.env, ...env } });
  let session;
  try {
    session = await Session.create(driver, appBinary, args);
    await session.waitFor(() => document.readyState === 'complete', 15000, 'the page to load');
    return await body(session, driver);
  } finally {
    if (session) await session.close();
    await driver.stop();
  }
}

// What the application wrote on standard error so far (WebKitWebDriver passes it through).
export function appLog(driver) {
  return driver.output.join('');
}
