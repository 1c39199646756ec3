// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// User Guides panel of the main window over the guide folder the test made. It reports the
// guides listed; once the test has added two guides to the folder (it serves added.json),
// "Refresh Guides" lists the new one; then the link of the guide that has one is clicked as
// a trader clicks it. Reports as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { report, until } = kit
  const titles = () => [...document.querySelectorAll('[data-guide]')].map((item) => item.textContent.trim())
  const listedAfterRefresh = (title) => until(() => titles().includes(title) && titles(), `the guide ${title}`, 60000)

  kit.run(
    async () => {
      await kit.openMenu('User Guides')
      // The panel starts from the compiled-in guides and then reads the program's folder.
      await listedAfterRefresh('Desk Basics')
      await report('listed', titles())

      await kit.served('added.json')
      kit.button(document.querySelector('[data-test="user-guides"]'), 'Refresh Guides').click()
      await report('refreshed', await listedAfterRefresh('Added Later'))

      document.querySelector('[data-guide="desk-basics"]').click()
      const link = await until(() => document.querySelector('[data-test="guides-article"] a'), 'the link in the guide')
      const article = document.querySelector('[data-test="guides-article"]')
      link.click()
      await kit.pause(1000)
      await report('clicked', {
        href: link.href,
        target: link.target,
        rel: link.rel,
        links: article.querySelectorAll('a').length,
        stillHere: location.href,
        verified: article.querySelector('.guides__verified')?.textContent.trim() ?? null,
      })
      await report('done', true)
    },
    () => titles().join(' | '),
  )
})()
