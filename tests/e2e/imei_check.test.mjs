// The IMEI check-digit rule the phone forms warn with, on real-looking numbers
// (no browser needed).
import test from 'node:test';
import assert from 'node:assert/strict';
import { imeiCheckFails, luhnValid } from '../../web/templates/lib/imei.js';

test('a fifteen-digit IMEI is judged by its check digit, anything else is not judged', () => {
  const cases = [
    ['490154203237518', false, 'valid'],
    ['356938035643809', false, 'valid'],
    ['352099001761481', false, 'valid'],
    [' 490154203237518 ', false, 'valid, blanks around it'],
    ['490154203237519', true, 'last digit wrong'],
    ['490154203237538', true, 'one digit mistyped'],
    ['490154203273518', true, 'two neighbours swapped'],
    ['353912110000037', true, 'check digit off by one'],
    ['49015420323751', false, 'fourteen digits: not an IMEI to judge'],
    ['4901542032375180', false, 'sixteen digits: not an IMEI to judge'],
    ['49015420323751X', false, 'a letter in it'],
    ['35-209900-176148-1', false, 'dashes: not fifteen digits'],
    ['', false, 'empty'],
    [null, false, 'none'],
    ['C39XK0ABJC67', false, 'a serial'],
  ];
  for (const [text, fails, what] of cases) assert.equal(imeiCheckFails(text), fails, `${JSON.stringify(text)}: ${what}`);
});

test('the Luhn sum doubles every second digit from the right', () => {
  for (const [digits, ok] of [['79927398713', true], ['79927398710', false], ['0', true], ['18', true], ['81', false]])
    assert.equal(luhnValid(digits), ok, digits);
});
