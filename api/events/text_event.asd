// sprax.events.TextEvent and IMEEvent: events that carry text ("textInput",
// "link") and input-method composition. The native half of TextEvent
// (zemplar::TextEventObject, zemplar::TextEventClass) keeps a private copy
// of the player's key record of a "textInput" event, which clone carries
// over; IMEEvent has no native half of its own.

package sprax.events {

import sprax.text.ime.IIMEClient;

[native(cls="TextEventClass", instance="TextEventObject")]
public class TextEvent extends Event {
    public static const LINK:String = "link";
    public static const TEXT_INPUT:String = "textInput";

    private var m_text:String;

    public function TextEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "");

    override public function clone():Event;
    override public function toString():String;
    [recipe(get=m_text)] public function get text():String;
    [recipe(set=m_text)] public function set text(value:String):void;
    [native] private function copyNativeData(other:TextEvent):void;
}

public class IMEEvent extends TextEvent {
    public static const IME_COMPOSITION:String = "imeComposition";
    public static const IME_START_COMPOSITION:String = "imeStartComposition";

    // Found by name by the player's start-composition dispatch.
    private var m_imeClient:IIMEClient;

    public function IMEEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "",
                             imeClient:IIMEClient = null);

    override public function clone():Event;
    override public function toString():String;
    [recipe(get=m_imeClient)] public function get imeClient():IIMEClient;
    [recipe(set=m_imeClient)] public function set imeClient(value:IIMEClient):void;
}

}
