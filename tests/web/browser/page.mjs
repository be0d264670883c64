// The page as its users expect it, in headless Chromium: messages, busy
// and saved states, reveal and hide, copy, the keyboard, the count and the
// current project, accessibility (axe-core), a phone's width, and no
// JavaScript, and a vault whose password was changed elsewhere. Usage:
// node page.mjs ADDRESS AXE_MIN_JS SIGNAL_DIR; the script writes
// SIGNAL_DIR/ready and waits for SIGNAL_DIR/passwd-done while the caller
// changes the master password. Exits 0 when every step behaved.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const [address, axePath, signals] = process.argv.slice(2);
const axeSource = readFileSync(axePath, 'utf8');
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox'],
});
const failures = [];
const step = async (name, fn) => {
  try {
    await fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n${e.stack}`);
  }
};

// axe-core is evaluated through the debugging protocol, which the page's
// content policy does not govern; an injected script tag would be refused.
const axeViolations = async (page) => {
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
};

try {
  const origin = new URL(address).origin;
  const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const errors = [];
  const policy = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) policy.push(m.text()); });
  const row = (key) => page.locator(`tr[id="secret-row-${key}"]`);
  const alert = page.getByRole('alert');

  await step('the page opens; the address cannot be used twice', async () => {
    await page.goto(address);
    await page.locator('#project-list button', { hasText: 'app' }).first().waitFor();
    const again = await browser.newPage();
    const res = await again.goto(address);
    assert.equal(res.status(), 401);
    assert.match(await again.innerText('body'), /already used/);
    await again.close();
  });

  await step('the current project is marked and the count follows add and delete', async () => {
    await page.getByRole('button', { name: 'app', exact: true }).click();
    await page.locator('h1', { hasText: 'app' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'app', exact: true }).getAttribute('aria-current'), 'true');
    assert.equal(await page.getByRole('button', { name: 'other', exact: true }).getAttribute('aria-current'), null);
    assert.equal(await page.innerText('#secret-count'), '1 secret');
    await page.getByLabel('Key', { exact: true }).fill('ADDED');
    await page.getByLabel('Value', { exact: true }).fill('v2');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    // Busy while the save runs (a key derivation, about half a second),
    // then a short note.
    await page.locator('form[aria-busy="true"] button[type=submit][disabled]').waitFor({ state: 'attached' });
    await row('ADDED').waitFor();
    assert.equal(await page.locator('form[aria-busy="true"]').count(), 0);
    assert.equal(await page.innerText('#secret-count'), '2 secrets');
    await page.locator('#notice', { hasText: 'saved' }).waitFor();
    page.once('dialog', (d) => d.accept());
    await page.getByRole('button', { name: 'Delete ADDED' }).click();
    await row('ADDED').waitFor({ state: 'detached' });
    assert.equal(await page.innerText('#secret-count'), '1 secret');
  });

  await step('a refused change shows its message and keeps what was typed', async () => {
    await page.getByLabel('Key', { exact: true }).fill('..');
    await page.getByLabel('Value', { exact: true }).fill('typed');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await alert.waitFor();
    assert.match(await alert.innerText(), /invalid key: \. and \.\. cannot be used/);
    assert.equal(await page.getByLabel('Value', { exact: true }).inputValue(), 'typed');
    await page.getByLabel('Key', { exact: true }).fill('');
    await page.getByLabel('Value', { exact: true }).fill('');
  });

  await step('reveal, then hide again', async () => {
    await page.getByRole('button', { name: 'Reveal K' }).click();
    await row('K').locator('pre').waitFor();
    assert.equal(await row('K').locator('pre').innerText(), 'v');
    await page.getByRole('button', { name: 'Hide K' }).click();
    await row('K').locator('pre').waitFor({ state: 'detached' });
    assert.match(await row('K').innerText(), /••••••••/);
  });

  await step('copy puts the value on the clipboard without showing it', async () => {
    await page.getByRole('button', { name: 'Copy K' }).click();
    await page.locator('#notice', { hasText: 'copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'v');
    assert.equal(await row('K').locator('pre').count(), 0);
  });

  await step('every control is reached by Tab and visible when focused', async () => {
    await page.locator('body').click({ position: { x: 5, y: 690 } });
    const seen = [];
    for (let i = 0; i < 40; ++i) {
      await page.keyboard.press('Tab');
      const info = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const style = getComputedStyle(el);
        const box = el.getBoundingClientRect();
        let opacity = 1;
        for (let n = el; n; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
        return {
          name: el.getAttribute('aria-label') || el.textContent.trim() || el.name || el.id,
          visible: opacity > 0.5 && style.visibility !== 'hidden' && box.width > 0 && box.height > 0,
        };
      });
      if (info) seen.push(info);
    }
    const names = seen.map((s) => s.name);
    for (const want of ['app', 'Delete project app', 'Reveal K', 'Copy K', 'Edit K', 'Delete K', 'Add']) {
      assert.ok(names.includes(want), `${want} not reached by Tab: ${names.join(' | ')}`);
    }
    const hidden = seen.filter((s) => !s.visible).map((s) => s.name);
    assert.deepEqual(hidden, []);
  });

  await step('Escape cancels an edit', async () => {
    await page.getByRole('button', { name: 'Edit K' }).click();
    const box = row('K').locator('textarea');
    await box.waitFor();
    await box.fill('not saved');
    await box.press('Escape');
    await box.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Reveal K' }).click();
    assert.equal(await row('K').locator('pre').innerText(), 'v');
  });

  await step('no serious or critical accessibility violations, in each state', async () => {
    assert.deepEqual(await axeViolations(page), []);
    await page.getByRole('button', { name: 'Edit K' }).click();
    await row('K').locator('textarea').waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await row('K').locator('textarea').press('Escape');
    await row('K').locator('textarea').waitFor({ state: 'detached' });
  });

  await step('a phone: no sideways scrolling, the projects above the table', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    await page.waitForTimeout(100);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide`);
    const list = await page.locator('#project-list').boundingBox();
    const table = await page.locator('table').boundingBox();
    assert.ok(list.y + list.height <= table.y, 'the project list is not above the table');
    assert.deepEqual(await axeViolations(page), []);
    await page.setViewportSize({ width: 1100, height: 700 });
  });

  await step('without JavaScript the page says it needs it', async () => {
    const plain = await browser.newContext({ javaScriptEnabled: false });
    await plain.addCookies(await context.cookies());
    const p = await plain.newPage();
    await p.goto(origin + '/');
    assert.match(await p.innerText('body'), /needs JavaScript/);
    await plain.close();
  });

  await step('after sv passwd elsewhere, a change says it cannot be saved and adds no row', async () => {
    writeFileSync(`${signals}/ready`, '');
    for (let i = 0; i < 300 && !existsSync(`${signals}/passwd-done`); ++i) await page.waitForTimeout(100);
    assert.ok(existsSync(`${signals}/passwd-done`), 'the password was not changed');
    await page.getByLabel('Key', { exact: true }).fill('AFTER');
    await page.getByLabel('Value', { exact: true }).fill('kept in the form');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await alert.waitFor();
    await page.waitForFunction(() => /Restart sv manage/.test(document.getElementById('alert').textContent));
    assert.match(await alert.innerText(), /does not open with the password this manager was started with/);
    assert.equal(await row('AFTER').count(), 0);
    assert.equal(await page.getByLabel('Value', { exact: true }).inputValue(), 'kept in the form');
  });

  await step('no script errors and nothing the content policy refused', async () => {
    assert.deepEqual(errors, []);
    assert.deepEqual(policy, []);
  });
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(`${failures.length} step(s) failed: ${failures.join('; ')}`);
  process.exit(1);
}
