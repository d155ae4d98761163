// The IMEI's check digit: the fifteenth digit makes the Luhn sum of all
// fifteen a multiple of ten, so most single-digit typing errors and swaps of
// two neighbours break it. Only a number of exactly fifteen digits is an IMEI
// with a check digit; anything else (a serial, a short number) is not judged.

export const IMEI_CHECK_WARNING = 'This IMEI fails its check digit — check for a typing error.';

// True when the digits pass the Luhn check.
export function luhnValid(digits) {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = digits.charCodeAt(digits.length - 1 - i) - 48;
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

// True only for a text that is fifteen digits (blanks around it allowed)
// whose check digit is wrong.
export function imeiCheckFails(text) {
  const t = String(text ?? '').trim();
  return /^\d{15}$/.test(t) && !luhnValid(t);
}
