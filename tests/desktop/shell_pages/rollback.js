// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// main window's settings view, whose Recovery card reads the release list from the release
// host the test names and downloads the older version's archive into Downloads. Reports the
// card's status, a progress line with its percentage and the saved line through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { report, until } = kit
  const text = (test) => document.querySelector(`[data-test="${test}"]`)?.textContent.trim() ?? ''

  kit.run(async () => {
    await kit.openMenu('Settings')
    report('status', await until(() => (/available|published|failed/.test(text('rollback-status')) ? text('rollback-status') : null), 'the release history'))
    document.querySelector('[data-test="rollback-button"]').click()
    ;(await until(() => kit.button(document.querySelector('.n-dialog'), 'Download Archive'), 'the confirmation')).click()
    report('progress', await until(() => (/\d+%$/.test(text('rollback-progress')) ? text('rollback-progress') : null), 'the progress', 60000))
    report('done', await until(() => text('rollback-saved') || text('rollback-failed'), 'the end of the download', 60000))
  })
})()
