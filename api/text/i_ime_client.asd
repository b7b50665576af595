// sprax.text.ime: what a text component written in script implements to
// take part in input-method composition (IIMEClient), and one clause of the
// text being composed (CompositionAttributeRange). Interactive objects call
// the client's members while the platform composes text; they build one
// range per clause with the format "iibb". Both are wholly compiled.

package sprax.text.ime {

import sprax.geom.Rectangle;

public interface IIMEClient {
    function updateComposition(text:String, attributes:Vector.<CompositionAttributeRange>,
                               compositionStartIndex:int, compositionEndIndex:int):void;
    function confirmComposition(text:String = null, preserveSelection:Boolean = false):void;
    function getTextBounds(startIndex:int, endIndex:int):Rectangle;
    function get compositionStartIndex():int;
    function get compositionEndIndex():int;
    function get verticalTextLayout():Boolean;
    function get selectionAnchorIndex():int;
    function get selectionActiveIndex():int;
    function selectRange(anchorIndex:int, activeIndex:int):void;
    function getTextInRange(startIndex:int, endIndex:int):String;
}

// The arguments are stored as given: an end before its start is kept.
public final class CompositionAttributeRange {
    public var relativeStart:int;
    public var relativeEnd:int;
    public var selected:Boolean;
    public var converted:Boolean;

    [recipe(ctor_store)] public function CompositionAttributeRange(relativeStart:int, relativeEnd:int,
                                                                   selected:Boolean, converted:Boolean);
}

}
