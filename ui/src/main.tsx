// The page's entry: loads the fonts and the design tokens, then draws the view of the
// window this page belongs to.
import { createRoot } from 'react-dom/client';
import './styles/fonts';
import './styles/tokens.css';
import './styles/app.css';
import './styles/small-windows.css';
import { App } from './views/App';

const root = document.getElementById('root');
if (root) createRoot(root).render(<App />);
