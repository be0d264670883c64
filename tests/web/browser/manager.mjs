// Drives the web manager in headless Chromium as a person would, from the
// address `sv manage` opened. Usage: node manager.mjs ADDRESS SCREENSHOT.
// Exits 0 when every step behaved; the vault file is checked by the caller.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const [address, screenshot] = process.argv.slice(2);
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

try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 640 } });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const area = page.locator('#secret-area');
  const rows = page.locator('#secret-table-body tr');
  const row = (key) => page.locator(`tr[id="secret-row-${key}"]`);
  const addSecret = async (key, value) => {
    await page.fill('input[name=key]', key);
    await page.fill('input[name=value]', value);
    await page.click('button:text-is("Add")');
  };

  await step('the address opens the page and drops the token', async () => {
    await page.goto(address);
    assert.equal(new URL(page.url()).search, '');
    assert.equal(await page.title(), 'sorvane');
    await page.locator('#project-list button', { hasText: 'app' }).waitFor();
  });

  await step('add a project', async () => {
    await page.fill('input[name=name]', 'webapp');
    await page.press('input[name=name]', 'Enter');
    await page.locator('#project-list button', { hasText: 'webapp' }).waitFor();
    assert.equal(await page.inputValue('input[name=name]'), '');
  });

  await step('open it: no secrets yet', async () => {
    await page.click('#project-list button:text-is("webapp")');
    await area.locator('h1', { hasText: 'webapp' }).waitFor();
    assert.match(await area.innerText(), /0 secrets/);
    assert.match(await rows.first().innerText(), /No secrets yet\. Add one above\./);
  });

  await step('add secrets, one with a dot, each in sorted place', async () => {
    await addSecret(' db.url ', 'postgres://u@h/db');
    await row('DB.URL').waitFor();
    await addSecret('token', 'gone-soon');
    await row('TOKEN').waitFor();
    await addSecret('API_KEY', '<b>bold</b> & "quoted"');
    await row('API_KEY').waitFor();
    assert.deepEqual(await rows.locator('td:first-child').allInnerTexts(), ['API_KEY', 'DB.URL', 'TOKEN']);
    assert.equal(await page.inputValue('input[name=key]'), '');
    assert.equal(await page.inputValue('input[name=value]'), '');
  });

  await step('a refused add leaves the table as it was, keeps the form and says why', async () => {
    const before = await page.locator('#secret-table-body').innerHTML();
    await addSecret('bad key', 'typed value');
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.match(await alert.innerText(), /^invalid key: name may only contain/);
    assert.equal(await page.inputValue('input[name=key]'), 'bad key');
    assert.equal(await page.inputValue('input[name=value]'), 'typed value');
    assert.equal(await page.locator('#secret-table-body').innerHTML(), before);
    await page.fill('input[name=key]', '');
    await page.fill('input[name=value]', '');
  });

  await step('reveal shows the value as text, for a key with a dot too', async () => {
    await row('DB.URL').hover();
    await row('DB.URL').locator('button:text-is("reveal")').click();
    await row('DB.URL').locator('pre').waitFor();
    assert.equal(await row('DB.URL').locator('pre').innerText(), 'postgres://u@h/db');
    await row('API_KEY').hover();
    await row('API_KEY').locator('button:text-is("reveal")').click();
    assert.equal(await row('API_KEY').locator('pre').innerText(), '<b>bold</b> & "quoted"');
    assert.equal(await row('API_KEY').locator('pre b').count(), 0);
  });

  await step('edit and save', async () => {
    await row('API_KEY').hover();
    await row('API_KEY').locator('button:text-is("edit")').click();
    const box = row('API_KEY').locator('textarea');
    await box.waitFor();
    assert.equal(await box.inputValue(), '<b>bold</b> & "quoted"');
    await box.fill('line1\nline2');
    await row('API_KEY').locator('button:text-is("Save")').click();
    await row('API_KEY').locator('button:text-is("reveal")').waitFor({ state: 'attached' });
    assert.equal(await row('API_KEY').locator('textarea').count(), 0);
  });

  await step('edit and cancel, for a key with a dot', async () => {
    await row('DB.URL').hover();
    await row('DB.URL').locator('button:text-is("edit")').click();
    await row('DB.URL').locator('textarea').waitFor();
    await row('DB.URL').locator('button:text-is("Cancel")').click();
    await row('DB.URL').locator('button:text-is("reveal")').waitFor({ state: 'attached' });
    assert.equal(await row('DB.URL').locator('textarea').count(), 0);
    assert.match(await row('DB.URL').innerText(), /••••••••/);
  });

  await step('a value with line breaks survives an edit saved unchanged', async () => {
    await page.click('#project-list button:text-is("app")');
    await row('MULTI').waitFor();
    await row('MULTI').hover();
    await row('MULTI').locator('button:text-is("edit")').click();
    const box = row('MULTI').locator('textarea');
    await box.waitFor();
    assert.equal(await box.inputValue(), '\nfirst line\n  second <line>\n');
    await row('MULTI').locator('button:text-is("Save")').click();
    await row('MULTI').locator('button:text-is("reveal")').waitFor({ state: 'attached' });
    await page.click('#project-list button:text-is("webapp")');
    await row('TOKEN').waitFor();
  });

  await step('delete a secret after the confirmation', async () => {
    page.once('dialog', async (d) => {
      assert.equal(d.message(), 'Delete TOKEN?');
      await d.accept();
    });
    await row('TOKEN').hover();
    await row('TOKEN').locator('button:text-is("delete")').click();
    await row('TOKEN').waitFor({ state: 'detached' });
    await page.mouse.move(600, 600);
    await page.screenshot({ path: screenshot });
  });

  await step('declining the confirmation sends nothing', async () => {
    page.once('dialog', (d) => d.dismiss());
    await row('DB.URL').hover();
    await row('DB.URL').locator('button:text-is("delete")').click();
    await page.waitForTimeout(200);
    assert.equal(await row('DB.URL').count(), 1);
  });

  await step('delete a project: the sidebar drops it and the area shows the placeholder', async () => {
    await page.fill('input[name=name]', 'scratch');
    await page.press('input[name=name]', 'Enter');
    const entry = page.locator('#project-list > div', { hasText: 'scratch' });
    await entry.waitFor();
    page.once('dialog', async (d) => {
      assert.equal(d.message(), "Delete project 'scratch' and all its secrets?");
      await d.accept();
    });
    await entry.hover();
    await entry.locator('button:text-is("✕")').click();
    await entry.waitFor({ state: 'detached' });
    await area.locator('text=← Select a project to view secrets').waitFor();
  });

  await step('no script errors', async () => assert.deepEqual(errors, []));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(`${failures.length} step(s) failed: ${failures.join('; ')}`);
  process.exit(1);
}
