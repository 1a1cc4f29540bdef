import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { ThemeProvider } from 'styled-components';
import { ChakraProvider, ColorModeScript } from '@chakra-ui/react';
import { appTheme } from './theme';
import { AppRoot } from './AppRoot';

/** Creates the page's query client and renders the provider tree into `rootElement`. */
export function renderApp(rootElement: HTMLElement): void {
  const queryClient = new QueryClient();
  createRoot(rootElement).render(
    <StrictMode>
      <BrowserRouter>
        <QueryClientProvider client={queryClient}>
          <ThemeProvider theme={appTheme}>
            <ChakraProvider theme={appTheme}>
              <ColorModeScript initialColorMode={appTheme.config.initialColorMode} />
              <AppRoot />
            </ChakraProvider>
          </ThemeProvider>
        </QueryClientProvider>
      </BrowserRouter>
    </StrictMode>,
  );
}
