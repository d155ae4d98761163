// One place that binds htm to Preact, so screens write html`...` templates.
import { h, render, createContext, Fragment } from 'preact';
import htm from 'htm';

export const html = htm.bind(h);
export { h, render, createContext, Fragment };
export { useState, useEffect, useRef, useMemo, useCallback, useContext } from 'preact/hooks';
