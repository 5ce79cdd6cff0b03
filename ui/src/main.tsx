import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// The base sheet first: each page's own sheet, loaded with the page, builds on it.
import './styles.css';
import { App } from './App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
