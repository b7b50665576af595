// sprax.text.ime.IIMEClient: what an input-method editor talks to. Declared
// here as the type of IMEEvent's client; its members join with the text
// API's input-method classes.

package sprax.text.ime {

public interface IIMEClient {
}

}
