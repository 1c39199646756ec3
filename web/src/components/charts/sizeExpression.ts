// Reads the size formulas of the 3-D chart kit's effect passes ("expr(width * dpr / 4)",
// "expr([width / 2, height / 2])"). The kit compiles them into functions from source text,
// which the pages' content policy refuses; the build hands them to this reader instead.

export type SizeValue = number | number[]
export type SizeFunction = (width: number, height: number, dpr?: number) => SizeValue

type Node = (vars: Record<string, number>) => SizeValue
const VARIABLES = new Set(['width', 'height', 'dpr'])
const TOKEN = /\s*(\d+(?:\.\d+)?|[A-Za-z_]\w*|[-+*/()[\],])/y

function tokens(text: string): string[] {
  const found: string[] = []
  TOKEN.lastIndex = 0
  while (TOKEN.lastIndex < text.length) {
    if (/^\s*$/.test(text.slice(TOKEN.lastIndex))) break
    const match = TOKEN.exec(text)
    if (!match) throw new Error('Invalid expression.')
    found.push(match[1])
  }
  return found
}

const scalar = (value: SizeValue): number => {
  if (typeof value !== 'number') throw new Error('Invalid expression.')
  return value
}

const ARITHMETIC: Record<string, (a: number, b: number) => number> = {
  '+': (a, b) => a + b,
  '-': (a, b) => a - b,
  '*': (a, b) => a * b,
  '/': (a, b) => a / b,
}

/** Arithmetic on the three size variables, numbers, brackets and one level of lists. */
function parse(text: string): Node {
  const list = tokens(text)
  let at = 0
  const peek = () => list[at]
  const take = (expected?: string) => {
    const token = list[at++]
    if (token === undefined || (expected !== undefined && token !== expected)) throw new Error('Invalid expression.')
    return token
  }
  const binary = (operators: string, operand: () => Node) => (): Node => {
    let left = operand()
    while (peek() !== undefined && operators.includes(peek()!)) {
      const apply = ARITHMETIC[take()]
      const [l, r] = [left, operand()]
      left = (vars) => apply(scalar(l(vars)), scalar(r(vars)))
    }
    return left
  }
  const factor = (): Node => {
    const token = take()
    if (token === '-') {
      const inner = factor()
      return (vars) => -scalar(inner(vars))
    }
    if (token === '(') {
      const inner = sum()
      take(')')
      return inner
    }
    if (token === '[') {
      const items: Node[] = [sum()]
      while (peek() === ',') {
        take()
        items.push(sum())
      }
      take(']')
      return (vars) => items.map((item) => scalar(item(vars)))
    }
    if (/^\d/.test(token)) {
      const value = Number(token)
      return () => value
    }
    if (VARIABLES.has(token)) return (vars) => vars[token]
    throw new Error('Invalid expression.')
  }
  const product = binary('*/', factor)
  const sum = binary('+-', product)
  const root = sum()
  if (at !== list.length) throw new Error('Invalid expression.')
  return root
}

/** The formula as a function of the viewport; throws "Invalid expression." as the kit did. */
export function compileSizeExpression(text: string): SizeFunction {
  const root = parse(text)
  return (width, height, dpr = 1) => root({ width, height, dpr })
}
