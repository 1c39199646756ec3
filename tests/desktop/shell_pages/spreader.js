// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// Spreader Builder of the main window. "New Strategy" opens the form; its fields are typed,
// and its leg table is edited through key events on the cells (the cell focused, Enter
// opens its editor, typed text filters a choice, Enter takes it) with a second leg added;
// submitted, the contract shows as current, in a table tall enough to read, with "Strategy
// created". "Edit" renames it ("Strategy updated"); its row ticked, "Delete" asks with the
// focus on "Cancel", and "Delete" in the question removes it ("Deleted"). Buttons are
// pressed with clicks: a key event made by a page does not press a button. Reports as JSON
// lines through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { report, until, key } = kit
  const name = 'RP_SPREAD'
  const renamed = 'RP_SPREAD_2'
  const date = '2609'

  const builder = () => document.querySelector('.spreader-builder')
  const form = () => document.querySelector('[data-role="strategy-contract-form"]')
  const legs = () => form()?.querySelector('.strategy-form__legs')
  const action = (name, within = document) => within.querySelector(`[data-action="${name}"]`)
  const notice = (text) =>
    until(() => [...document.querySelectorAll('.n-notification')].some((n) => n.textContent.includes(text)), `the notice ${text}`)
  const tableIds = () => [...kit.gridRows(builder()?.querySelector('.spreader-builder__table')).keys()]

  function typeField(field, text) {
    const input = form().querySelector(`[data-field="${field}"] input`) ?? form().querySelector(`input[data-field="${field}"]`)
    kit.type(input, text)
    input.dispatchEvent(new Event('change', { bubbles: true }))
    input.dispatchEvent(new FocusEvent('blur'))
  }

  // Opens the editor of a leg cell from the keyboard: the cell focused, Enter.
  async function editCell(row, column) {
    const cell = await kit.drawnCell(legs(), `[row-index="${row}"]`, column)
    if (!cell) throw new Error(`no cell ${column} of leg ${row + 1}`)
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

  // The form's button takes the focus first, as a keyboard user's would: the leg table then
  // ends its edit and hands its rows to the form before the press.
  async function submit() {
    const button = action('submit-strategy', form())
    button.focus()
    await until(() => document.activeElement === button, 'the focus on the submit button')
    await new Promise((resolve) => requestAnimationFrame(resolve))
    button.click()
  }

  async function create() {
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
    await submit()
    await notice('Strategy created')
    await until(() => !form(), 'the form to close')
    const current = await until(() => document.querySelector('[data-role="strategy-details"] .spreader-builder__key')?.textContent.trim(), 'the current contract')
    await until(() => tableIds().includes(`${name}\\${date}`), 'the new row')
    const table = builder().querySelector('.spreader-builder__table .ag-root-wrapper').getBoundingClientRect().height
    await report('created', { rows: tableIds(), current, tableTall: table >= 150 })
  }

  async function rename() {
    action('edit', builder()).click()
    await until(form, 'the strategy form')
    typeField('contract_name', renamed)
    await submit()
    await notice('Strategy updated')
    await until(() => tableIds().includes(`${renamed}\\${date}`) && !tableIds().includes(`${name}\\${date}`), 'the renamed row in place of the old')
    await report('renamed', tableIds())
  }

  async function remove() {
    const id = `${renamed}\\${date}`
    const checkbox = await until(
      () => builder().querySelector(`.spreader-builder__table .ag-row[row-id="${CSS.escape(id)}"] .ag-selection-checkbox input`),
      'the row checkbox',
    )
    checkbox.click()
    const button = action('delete', builder())
    await until(() => !button.disabled, 'Delete enabled')
    button.click()
    const dialog = await until(() => document.querySelector('.n-dialog'), 'the delete question')
    await until(() => document.activeElement?.textContent.trim() === 'Cancel', 'the focus on Cancel')
    const asked = dialog.textContent.replace(/\s+/g, ' ').trim()
    kit.button(dialog, 'Delete').click()
    await notice('Deleted')
    await until(() => !tableIds().includes(id), 'the row to leave')
    await report('deleted', { asked, rows: tableIds() })
  }

  kit.run(
    async () => {
      await kit.openMenu('Spreader Builder')
      await until(() => builder()?.querySelector('.ag-root'), 'the Spreader Builder')
      await create()
      await rename()
      await remove()
      await report('done', true)
    },
    () => `${document.activeElement?.outerHTML.slice(0, 200)} | ${(form() ?? builder() ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 900)}`,
  )
})()
