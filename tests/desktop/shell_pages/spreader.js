// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// Spreader Builder of the main window. "New Strategy" opens the form; its fields are typed,
// and its leg table is edited through key events on the cells (the cell focused, Enter
// opens its editor, typed text filters a choice, Enter takes it) with a second leg added.
// Buttons are pressed with clicks: a key event made by a page does not press a button.
// Reports the filled form as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { report, until, key } = kit
  const name = 'RP_SPREAD'
  const date = '2609'

  const builder = () => document.querySelector('.spreader-builder')
  const form = () => document.querySelector('[data-role="strategy-contract-form"]')
  const legs = () => form()?.querySelector('.strategy-form__legs')
  const action = (name, within = document) => within.querySelector(`[data-action="${name}"]`)

  function typeField(field, text) {
    const input = form().querySelector(`[data-field="${field}"] input`) ?? form().querySelector(`input[data-field="${field}"]`)
    kit.type(input, text)
    input.dispatchEvent(new Event('change', { bubbles: true }))
    input.dispatchEvent(new FocusEvent('blur'))
  }

  // Opens the editor of a leg cell from the keyboard: the cell focused, Enter.
  async function editCell(row, column) {
    const cell = await until(() => kit.drawnCell(legs(), `[row-index="${row}"]`, column), `leg ${row + 1}'s ${column}`)
    cell.focus()
    key(cell, 'Enter')
    return cell
  }

  // A choice cell: its editor filtered by `typed`, `down` matches further, taken with Enter.
  async function choose(row, column, typed, down = 0) {
    const cell = await editCell(row, column)
    const input = await until(() => document.querySelector('[data-role="leg-select-editor"] input'), `the ${column} editor`)
    kit.type(input, typed)
    await until(() => document.querySelectorAll('[data-role="leg-select-editor"] [role="option"]').length > down, `${typed} among the choices`)
    for (let step = 0; step < down; step++) key(input, 'ArrowDown')
    key(input, 'Enter')
    await until(() => !document.querySelector('[data-role="leg-select-editor"]'), `the ${column} editor to close`)
    return cell.isConnected ? cell.textContent.trim() : (await kit.drawnCell(legs(), `[row-index="${row}"]`, column)).textContent.trim()
  }

  // A plain cell: its editor's text replaced, Enter.
  async function typeCell(row, column, text) {
    await editCell(row, column)
    const input = await until(() => legs().querySelector('.ag-cell-inline-editing input') ?? document.querySelector('.ag-popup-editor input'), `the ${column} editor`)
    kit.type(input, text)
    key(input, 'Enter')
    await until(() => !legs().querySelector('.ag-cell-inline-editing'), `the ${column} edit to end`)
  }

  async function fill() {
    action('new', builder()).click()
    await until(form, 'the strategy form')
    typeField('contract_name', name)
    typeField('contract_date', date)
    typeField('price_formula', 'p1-p2')
    typeField('tick_size', '0.02')
    typeField('max_vol', '10')
    await choose(0, 'product', 'KMX\\au')
    const near = (await choose(0, 'contract', 'KMX\\au\\')).split('\\')[2]
    await typeCell(0, 'lots_multiplier', '1')
    await typeCell(0, 'support_multiplier', '1')
    action('add-leg', form()).click()
    await until(() => legs().querySelector('.ag-row[row-index="1"]'), 'the second leg')
    await choose(1, 'product', 'KMX\\au')
    const far = (await choose(1, 'contract', 'KMX\\au\\', 1)).split('\\')[2]
    await choose(1, 'side', 'Sell')
    await typeCell(1, 'lots_multiplier', '2')
    await typeCell(1, 'support_multiplier', '2')
    await choose(1, 'mode', 'Active')
    const values = [...form().querySelectorAll('[data-field] input')].map((input) => input.value)
    await report('filled', { fields: values, legs: [...kit.gridRows(legs()).values()], near, far })
  }

  kit.run(
    async () => {
      await kit.openMenu('Spreader Builder')
      await until(() => builder()?.querySelector('.ag-root'), 'the Spreader Builder')
      await fill()
      await report('done', true)
    },
    () => `${document.activeElement?.outerHTML.slice(0, 200)} | ${(form() ?? builder() ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 900)}`,
  )
})()
