// The sign-up dialog of mode vj: a small check, then the product's web sign-up page.
export const SIGN_UP_SITE = 'https://www.vozira.com'

/** The e-mail field's example: an address reads the same in every language (and "@" is catalogue syntax). */
export const EXAMPLE_EMAIL = 'jane.doe@example.com'

export interface SignUpForm {
  fullName: string
  email: string
  company: string
  phone: string
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export const signUpFormValid = (form: SignUpForm) => form.fullName.trim() !== '' && EMAIL.test(form.email.trim())

export function signUpUrl(form: SignUpForm, site = SIGN_UP_SITE): string {
  const url = new URL('/signup', site)
  url.searchParams.set('name', form.fullName.trim())
  url.searchParams.set('email', form.email.trim())
  if (form.company.trim()) url.searchParams.set('company', form.company.trim())
  if (form.phone.trim()) url.searchParams.set('phone', form.phone.trim())
  return url.toString()
}
