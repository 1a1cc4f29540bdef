import '@univerjs/preset-sheets-core/lib/index.css';
import './styles/global.css';
import './native';
import { renderApp } from './shell/renderApp';

renderApp(document.getElementById('root')!);
